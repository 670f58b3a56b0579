// The programmer's loop through the kit's targets: run_NAME runs a program
// in the phone, gdb_NAME runs it under gdb-multiarch with its symbols and
// line tables, and gdb's kill ends a run with one exit status wherever the
// phone was. Driven by gdb command files, as `QM_GDB_BATCH` takes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;

class KitTargets : public qmtest::RunnerProcess {
 protected:
  static std::string hello() { return (fs::path(QM_IMAGE_DIR) / "hello.elf").string(); }

  // The line of hello.cpp that holds `text`, so a breakpoint follows edits.
  static int hello_line(const std::string& text) {
    std::ifstream in(fs::path(QM_SOURCE_DIR) / "examples/hello/hello.cpp");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (line.find(text) != std::string::npos) return n;
    return 0;
  }

  qmtest::RunnerOutcome build_target(const std::string& target, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), env.begin(), env.end());
    args.insert(args.end(), {QM_CMAKE_COMMAND, "--build", QM_IMAGE_DIR, "--target", target});
    return command(args);
  }
};

// One test for both targets: they build in the same folder, one at a time.
TEST_F(KitTargets, RunTargetRunsTheProgramAndGdbTargetStopsAtAFileAndLine) {
  {
    auto o = build_target("run_hello");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("window 2 of hello opened"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("released hello"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("qmagent"), std::string::npos) << "--programs none: " << o.out;
  }
  const int line = hello_line("++seconds;");
  ASSERT_GT(line, 0);
  const auto commands = write("session.gdb", "break hello.cpp:" + std::to_string(line) +
                                                 "\ncontinue\nprint seconds\nprint marker_x\ninfo source\ndetach\n");
  auto o = build_target("gdb_hello", {"QM_GDB_BATCH=" + commands.string()});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Breakpoint 1, on_second () at "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("hello.cpp:" + std::to_string(line)), std::string::npos) << o.out;
  // Typed from the debug information: no casts.
  EXPECT_NE(o.out.find("$1 = 0"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("$2 = 60"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Source language is c++"), std::string::npos) << o.out;
  // Detached, the run goes on to the program's end.
  EXPECT_NE(o.out.find("released hello"), std::string::npos) << o.out;
}

TEST_F(KitTargets, KillEndsTheRunWithOneStatusWhereverThePhoneWas) {
  const auto script = write("hello.script", "0s start hello\n5s key red\n");
  struct Case {
    const char* name;
    std::string commands;
  };
  const Case cases[] = {
      {"before the first instruction", "kill\n"},
      {"at a breakpoint in a timer callback", "break on_second\ncontinue\nkill\n"},
      {"after a step in a key method", "break on_key\ncontinue\nstepi\nkill\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = write("kill.gdb", c.commands);
    auto o = command({"env", "QM_GDB_BATCH=" + file.string(), "sh", QM_SOURCE_DIR "/cmake/phone_gdb.sh",
                      "gdb-multiarch", hello(), QMPHONE_EXECUTABLE, "--programs", "none", "--install", hello(),
                      "--script", script.string()});
    EXPECT_EQ(o.status, 137) << o.out << o.err;
    EXPECT_NE(o.out.find("qmphone: gdb killed the run after"), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find("program fault"), std::string::npos) << o.err;
  }
}

}  // namespace
