// Running any program with the runner: --install puts it into 0:\ZBin\,
// `start NAME` starts it, --programs chooses which of ours are there, and an
// image the loader refuses ends the run before it starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/runner_fixture.h"
#include "tools/qmphone/program_set.h"
#include "tools/qmphone/runner.h"

namespace {

namespace fs = std::filesystem;

// Gives the runner its arguments and judges it by exit status, printed text and the files left
// under --root. The temporary folder dir_ holds the scripts and images a test writes, and the root
// folders in it show which programs were installed. Refusals are told apart by status: 2 for the
// command line, 3 for the phone's setup. The last test starts no run: it parses a script and
// checks its start lines against run options directly.
class KitRunner : public qmtest::RunnerProcess {
 protected:
  static std::string hello() { return (fs::path(QM_IMAGE_DIR) / "hello.elf").string(); }
};

TEST_F(KitRunner, InstalledProgramStartsFromTheScriptAlone) {
  const auto script = write("hello.script", "0s start hello\n2s key right\n5s key red\n");
  // The run lasts 8s, 3s past the key at 5s, so the window's closing and the program's release
  // fall inside it.
  auto o = run({"--programs", "none", "--install", hello(), "--script", script.string(), "--for", "8s", "--stats",
                "--root", (dir_ / "root").string()});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("window 2 of hello opened"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("window 2 of hello closed"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("released hello"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("stats hello"), std::string::npos);
  // The start line counts as something to run, so the notice is absent even with no agent
  // installed.
  EXPECT_EQ(o.err.find("nothing will run"), std::string::npos) << o.err;
  // Only what was asked for is on the phone, and only the script started anything.
  EXPECT_EQ(o.out.find("qmagent"), std::string::npos) << o.out;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "root/0/ZBin/hello.elf"));
  EXPECT_FALSE(fs::exists(dir_ / "root/0/ZBin/qmagent.elf"));
  EXPECT_FALSE(fs::exists(dir_ / "root/0/ZBin/qmopen.elf"));
}

TEST_F(KitRunner, ProgramsChoosesOursAndTheRunnerStartsTheAgentOnlyWhenItIsThere) {
  struct Case {
    const char* programs;
    bool agent_runs;
    bool launcher_there;
  };
  // With qmopen alone the launcher is installed but nothing starts it, so the notice is still due.
  for (const Case c : {Case{"qmagent,qmopen", true, true}, Case{"qmopen", false, true}, Case{"none", false, false}}) {
    SCOPED_TRACE(c.programs);
    // A root of its own for each case: in a shared one, the qmagent.elf of the first case would
    // still be there when the second expects none.
    const auto root = dir_ / (std::string("root-") + c.programs);
    auto o = run({"--programs", c.programs, "--for", "2s", "--root", root.string(), "--stats"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("loaded qmagent") != std::string::npos, c.agent_runs) << o.out;
    EXPECT_EQ(fs::exists(root / "0/ZBin/qmagent.elf"), c.agent_runs);
    EXPECT_EQ(fs::exists(root / "0/ZBin/qmopen.elf"), c.launcher_there);
    // Without the agent and with no start line, nothing runs: said, not refused.
    EXPECT_EQ(o.err.find("qmphone: nothing will run") != std::string::npos, !c.agent_runs) << o.err;
  }
  auto o = run({"--programs", "qmagent,browser"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("unknown program 'browser'"), std::string::npos) << o.err;
}

TEST_F(KitRunner, ImageTheLoaderRefusesEndsTheRunWithItsReason) {
  std::ifstream good(hello(), std::ios::binary);
  const std::string hello_bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
  std::ifstream host("/usr/bin/true", std::ios::binary);
  const std::string host_bytes((std::istreambuf_iterator<char>(host)), std::istreambuf_iterator<char>());
  struct Case {
    std::string file;
    std::string bytes;
    std::string reason;
    int status = 3;  // the phone's setup refuses it; 2: the command line does
  };
  // 60 bytes keep the whole 52-byte ELF32 header but cut off the code and data behind it. The last
  // three cases carry hello's full bytes, so the file name alone decides; the last one clashes
  // with our own qmagent, which is on the phone when --programs is not given.
  const Case cases[] = {
      {"text.elf", "just some text\n", "not a program image the phone can load: not an ELF file"},
      {"host.elf", host_bytes, "not a program image the phone can load"},
      {"cut.elf", hello_bytes.substr(0, 60), "not a program image the phone can load"},
      {"two words.elf", hello_bytes, "a program's file is NAME.elf", 2},
      {"hello.bin", hello_bytes, "a program's file is NAME.elf", 2},
      {"qmagent.elf", hello_bytes, "two programs named qmagent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto o = run({"--install", write(c.file, c.bytes).string(), "--for", "5s"});
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("running"), std::string::npos) << "refused before the run";
  }
  // The name is well formed, so this gets past the command line and fails in the setup, with 3.
  auto o = run({"--install", (dir_ / "missing.elf").string()});
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("no program image"), std::string::npos) << o.err;
}

TEST(KitRunnerScript, StartNeedsAnInstalledProgram) {
  const auto s = qmphone::parse_script("0s start hello\n1s start qmopen\n2s start qmagent\n");
  ASSERT_TRUE(s.ok());
  struct Case {
    std::vector<std::string> programs;
    std::vector<std::filesystem::path> install;
    std::vector<int> bad_lines;
  };
  const Case cases[] = {
      {{"qmagent", "qmopen"}, {}, {1}},
      {{"qmagent", "qmopen"}, {"/somewhere/hello.elf"}, {}},
      {{}, {"hello.elf"}, {2, 3}},
      {{"qmopen"}, {}, {1, 3}},
  };
  for (const auto& c : cases) {
    qmphone::RunOptions o;
    o.programs = c.programs;
    o.install = c.install;
    std::vector<int> lines;
    for (const auto& e : qmphone::check_script_for_run(s, o)) {
      lines.push_back(e.line);
      EXPECT_NE(e.reason.find("is installed"), std::string::npos) << e.reason;
    }
    EXPECT_EQ(lines, c.bad_lines);
  }
}

}  // namespace
