// What the runner reads and writes beside the phone: the script from a pipe
// or a device, the screenshot folder before and during the run, and the
// lock that keeps a second runner off a root in use.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using qmtest::RunnerProcess;

// The runner started by bash, for what only a shell makes: `<(...)`.
qmtest::RunnerOutcome run_in_shell(const fs::path& dir, const std::string& args) {
  const auto out = dir / "shell-out.txt", err = dir / "shell-err.txt";
  const std::string command = "timeout 300 bash -c '" + std::string(QMPHONE_EXECUTABLE) + " " + args + "' >" +
                              out.string() + " 2>" + err.string() + " </dev/null";
  const int status = std::system(command.c_str());
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

TEST_F(RunnerProcess, AScriptIsReadAsAStreamFromAFileAPipeOrADevice) {
  write("plain.script", "1s network off\n");
  fs::create_directories(dir_ / "a-folder");
  struct Case {
    const char* what;
    std::string script;  // as the shell is given it
    int status;
    std::string says;  // on the timeline, or in the error line
  };
  const std::vector<Case> cases{
      {"a file", (dir_ / "plain.script").string(), 0, "script    network off"},
      {"a pipe", "<(printf \"1s network off\\n\")", 0, "script    network off"},
      {"a device", "/dev/null", 0, "of virtual time in"},
      {"a folder", (dir_ / "a-folder").string(), 2, "cannot read the script " + (dir_ / "a-folder").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = run_in_shell(dir_, "--programs none --for 2s --script " + c.script);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE((c.status == 0 ? o.out : o.err).find(c.says), std::string::npos) << o.out << o.err;
  }
}

TEST_F(RunnerProcess, ScreenshotsThatCannotBeWrittenFailTheRun) {
  struct Case {
    const char* what;
    fs::path folder;
    std::vector<std::string> in_the_way;  // folders where the runner would write a file
    int status;
    std::string says;
  };
  const auto shots = dir_ / "shots";
  const std::vector<Case> cases{
      // A folder nothing can be written into, even by root.
      {"a folder that refuses files", "/proc", {}, 3, "cannot write into the screenshot folder /proc"},
      {"a shot that cannot be saved", shots, {"0001-00m00.000s-first.png"}, 1,
       "1 screenshot could not be saved, the first " + (shots / "0001-00m00.000s-first.png").string()},
      {"a contact sheet that cannot be saved", shots, {"contact-sheet.png"}, 1,
       "the contact sheet could not be written into " + shots.string()},
  };
  const auto script = write("shot.script", "0s shot first\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(shots);
    for (const auto& name : c.in_the_way) fs::create_directories(c.folder / name);
    auto o = run({"--programs", "none", "--for", "2s", "--script", script.string(), "--screenshots", c.folder.string()});
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // Refused before the run: no phone was set up.
    if (c.status == 3) EXPECT_EQ(o.out.find("qmphone: phone in"), std::string::npos) << o.out;
  }
}

TEST_F(RunnerProcess, ASecondRunnerOnARootInUseRefusesToStart) {
  const auto root = dir_ / "root";
  fs::create_directories(root);
  const std::vector<std::string> args{"--root", root.string(), "--programs", "none", "--for", "2s"};
  {
    // Another runner holds the root: the same lock, taken here.
    const int held = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    auto o = run(args);
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_NE(o.err.find("--root " + root.string() + " is in use by another qmphone run"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("qmphone: phone in"), std::string::npos) << o.out;
    close(held);
  }
  // Let go, the root is free again; a runner that has ended holds nothing.
  EXPECT_EQ(run(args).status, 0);
  EXPECT_EQ(run(args).status, 0);
}

}  // namespace
