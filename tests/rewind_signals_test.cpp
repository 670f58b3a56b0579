// A run that can go back (--gdb) has its phone in processes of their own; a
// signal to the runner, or to the runner's whole process group as a
// terminal's Ctrl-C and the `timeout` command send it, reaches the phone
// once and ends the run as a signal ends any run; so does a terminal's
// hang-up, which leaves no phone behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Spawned {
  pid_t pid = -1;
  int out = -1;
  std::string text;

  // Reads until `part` has come, the output ended or `patience` passed.
  bool read_until(const std::string& part, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (text.find(part) == std::string::npos) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{out, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(out, chunk, sizeof chunk);
      if (n <= 0) return false;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }
};

// The runner in a process group of its own, as a shell starts a job.
Spawned spawn_runner(std::vector<std::string> args) {
  args.insert(args.begin(), QMPHONE_EXECUTABLE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  Spawned s;
  if (::pipe2(fds, O_CLOEXEC) != 0) return s;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  if (::posix_spawn(&s.pid, argv[0], &actions, &attr, argv.data(), environ) != 0) s.pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  s.out = fds[0];
  return s;
}

TEST(RewindSignals, ASignalToTheRunnersGroupEndsTheRunOnce) {
  struct Case {
    bool group;
    int signal;
    const char* name;
    int status;
  } cases[] = {
      {true, SIGTERM, "SIGTERM", 143},
      {true, SIGINT, "SIGINT", 130},
      {false, SIGTERM, "SIGTERM", 143},
      // A hang-up is not caught by a phone: it ends at once, as without us.
      {true, SIGHUP, nullptr, 129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.group ? " to the group" : " to the runner"));
    Spawned runner = spawn_runner({"--gdb", "127.0.0.1:0", "--for", "1h"});
    ASSERT_GT(runner.pid, 0);
    ASSERT_TRUE(runner.read_until("qmphone: waiting for gdb at", std::chrono::seconds(60))) << runner.text;
    // The phone's process, which leads the group of every copy of it.
    pid_t phone = 0;
    std::ifstream("/proc/" + std::to_string(runner.pid) + "/task/" + std::to_string(runner.pid) + "/children") >> phone;
    ASSERT_GT(phone, 0);
    ASSERT_EQ(::kill(c.group ? -runner.pid : runner.pid, c.signal), 0);
    runner.read_until("\n(the end)", std::chrono::seconds(60));  // to the output's end
    int status = 0;
    ASSERT_EQ(::waitpid(runner.pid, &status, 0), runner.pid);
    ::close(runner.out);
    EXPECT_TRUE(WIFEXITED(status)) << runner.text;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << runner.text;
    EXPECT_EQ(runner.text.find("ended unexpectedly"), std::string::npos) << runner.text;
    EXPECT_NE(::kill(-phone, 0), 0) << "a process of the run outlived it";
    if (!c.name) continue;
    const std::string stopped = std::string("qmphone: stopped by ") + c.name + " after ";
    const auto first = runner.text.find(stopped);
    EXPECT_NE(first, std::string::npos) << runner.text;
    EXPECT_EQ(runner.text.find(stopped, first + 1), std::string::npos) << runner.text;
  }
}

}  // namespace
