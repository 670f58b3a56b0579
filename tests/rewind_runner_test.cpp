// Under gdb the runner's phone runs in processes of their own with
// checkpoints, and a run that never goes back is the run without them:
// the demo's log byte for byte, and nothing of the checkpoints left after.
#include <regex>

#include "tests/rsp_client.h"
#include "tests/runner_fixture.h"

namespace {

using qmtest::LiveRunner;
using qmtest::RunnerProcess;

TEST_F(RunnerProcess, UnderGdbTheCheckpointsChangeNothingOfTheRun) {
  const auto plain_log = dir_ / "plain.jsonl", gdb_log = dir_ / "gdb.jsonl";
  const std::vector<std::string> demo{"--script", QM_DEMO_SCRIPT, "--account", "none", "--for", "10m"};
  auto args = demo;
  args.insert(args.end(), {"--log", plain_log.string()});
  auto plain = run(args);
  ASSERT_EQ(plain.status, 0) << plain.err;

  // Checkpoints go into the temporary folder: this test's own.
  ASSERT_EQ(setenv("TMPDIR", dir_.c_str(), 1), 0);
  args = demo;
  args.insert(args.end(), {"--log", gdb_log.string(), "--gdb", "127.0.0.1:0"});
  LiveRunner runner(args, dir_ / "gdb-err.txt");
  unsetenv("TMPDIR");
  ASSERT_TRUE(runner.started());
  ASSERT_TRUE(runner.wait_for_line("gdb stub at", std::chrono::seconds(60))) << runner.out();
  std::smatch m;
  const std::string out = runner.out();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("gdb stub at 127\\.0\\.0\\.1:([0-9]+)")));
  qmtest::RawClient gdb(m[1].str());
  EXPECT_EQ(gdb.resume("c"), "W00");
  EXPECT_EQ(runner.wait_for_exit(std::chrono::seconds(120)), 0) << runner.out() << slurp(dir_ / "gdb-err.txt");
  EXPECT_EQ(slurp(gdb_log), slurp(plain_log));
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("qmphone-checkpoints-"), std::string::npos) << e.path();
}

}  // namespace
