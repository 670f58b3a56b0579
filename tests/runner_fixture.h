// The runner as a user runs it: a process with options, a script and maybe
// a standard input, its output on the terminal, its files and exit status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace qmtest {

struct RunnerOutcome {
  int status = -1;  // the exit status, -1 when it did not exit
  std::string out, err;
};

class RunnerProcess : public ::testing::Test {
 protected:
  RunnerProcess() {
    std::mt19937_64 rng{std::random_device{}()};
    dir_ = std::filesystem::temp_directory_path() / ("qmphone-run-" + std::to_string(rng()));
    std::filesystem::create_directories(dir_);
  }
  ~RunnerProcess() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  // Runs qmphone to its end; `input` is its standard input (else none).
  // The wall-clock bound only keeps a broken build from hanging the suite.
  RunnerOutcome run(std::vector<std::string> args, const std::optional<std::string>& input = std::nullopt) {
    args.insert(args.begin(), QMPHONE_EXECUTABLE);
    return command(std::move(args), input);
  }

  // Any command line, as `run` runs the runner: a build target, a script.
  RunnerOutcome command(std::vector<std::string> args, const std::optional<std::string>& input = std::nullopt) {
    args.insert(args.begin(), {"timeout", "300"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto out = dir_ / "stdout.txt", err = dir_ / "stderr.txt", in = dir_ / "stdin.txt";
    std::ofstream(in, std::ios::binary) << input.value_or("");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input ? in.c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunnerOutcome o;
    if (posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ) == 0) {
      int wstatus = 0;
      waitpid(pid, &wstatus, 0);
      o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    o.out = slurp(out);
    o.err = slurp(err);
    return o;
  }

  static std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      auto nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      auto line = text.substr(at, nl - at);
      if (line.find(part) != std::string::npos) out.push_back(line);
      at = nl + 1;
    }
    return out;
  }

  std::filesystem::path dir_;
};

// qmphone running with its standard output on a pipe, read as it comes,
// for what can only be seen while it runs (live lines, signals).
class LiveRunner {
 public:
  explicit LiveRunner(std::vector<std::string> args, const std::filesystem::path& err_file) {
    args.insert(args.begin(), QMPHONE_EXECUTABLE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    read_fd_ = fds[0];
  }
  ~LiveRunner() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (read_fd_ >= 0) close(read_fd_);
  }
  LiveRunner(const LiveRunner&) = delete;
  LiveRunner& operator=(const LiveRunner&) = delete;

  bool started() const { return pid_ > 0 && read_fd_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }

  // Reads until a whole line holding `part` has arrived, the output ends,
  // or `patience` has passed in real time; whether the line came.
  bool wait_for_line(const std::string& part, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (has_line(part)) return true;
      if (eof_ || !read_some(until)) return has_line(part);
    }
  }
  // Reads to the end of the output and waits for the exit, within
  // `patience`; the exit status, or -1 (it is then killed).
  int wait_for_exit(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!eof_ && read_some(until)) {
    }
    if (!eof_) return -1;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool has_line(const std::string& part) const {
    const auto at = out_.find(part);
    return at != std::string::npos && out_.find('\n', at) != std::string::npos;
  }
  // One read, waiting until `until` at most; false when time ran out.
  bool read_some(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{read_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const auto n = read(read_fd_, chunk, sizeof chunk);
    if (n <= 0) eof_ = true;
    else out_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int read_fd_ = -1;
  std::string out_;
  bool eof_ = false;
  bool exited_ = false;
};

}  // namespace qmtest
