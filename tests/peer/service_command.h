// qmservice as a process, with its stdout and stderr on pipes; every wait
// on them is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace peer_test {

// The command with its stdout and stderr on pipes.
class Command {
 public:
  // `open_files`: the child's limit of descriptors (RLIMIT_NOFILE), 0 to
  // leave it as it is.
  explicit Command(std::vector<std::string> args, rlim_t open_files = 0) {
    args.insert(args.begin(), QMSERVICE_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a threaded process.
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      const rlimit limit{open_files, open_files};
      if (open_files != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Command() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The first line on stdout, waiting at most ten seconds.
  std::string first_line() {
    std::string line;
    char c = 0;
    while (::poll(std::array{pollfd{out_, POLLIN, 0}}.data(), 1, 10'000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }
  // Everything still to come on a pipe, until the command closes it.
  static std::string rest(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; ::poll(std::array{pollfd{fd, POLLIN, 0}}.data(), 1, 10'000) > 0 &&
                    (n = ::read(fd, chunk, sizeof chunk)) > 0;)
      text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }
  std::string rest_of_stdout() { return rest(out_); }
  std::string rest_of_stderr() { return rest(err_); }
  // Sends the signal and returns the exit status.
  int stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

}  // namespace peer_test
