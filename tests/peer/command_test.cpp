// qmservice as a newcomer runs it: what --help says, and the request log
// it writes with --log and -v.
#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer_fixture.h"
#include "tools/qmservice/fault.h"

// POSIX leaves this declaration to the program; handing it to posix_spawn() gives the command the
// test's own environment.
extern char** environ;

namespace peer_test {
namespace {

// The command with its stdout and stderr on pipes.
class Command {
 public:
  // Taken by value because argv points into these strings and needs them writable. The binary's
  // path goes in before the pointers are collected, since inserting can move the strings.
  explicit Command(std::vector<std::string> args) {
    args.insert(args.begin(), QMSERVICE_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // posix_spawn() reports failure through its return value and may leave the pid unspecified, so
    // it is set back to -1 for the destructor's check.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent closes its own write ends next. A pipe ends only when its last writer is gone, so
    // rest() would otherwise wait out its timeout after the command has exited.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Command() {
    // stop() and wait() set pid_ to -1 once the command is reaped, as its number may then belong
    // to another process. A test that fails early still has its command killed and reaped here.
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
    // Reads single bytes so that nothing after the newline is taken from rest_of_stdout(). The
    // line comes back without its newline, and is empty if the command closes its output without
    // printing.
    while (::poll(std::array{pollfd{out_, POLLIN, 0}}.data(), 1, 10'000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }
  // Everything still to come on a pipe, until the command closes it.
  static std::string rest(int fd) {
    std::string text;
    char chunk[4096];
    // A closed pipe also wakes poll(); read() then returns 0 and ends the loop. The timeout starts
    // afresh for each chunk.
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
    // A command ended by a signal has no exit status and gives -1, which keeps it apart from a
    // clean 0.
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

TEST(Command, HelpNamesEveryFaultItsOldSpellingAndTheIdleTimeout) {
  Command help({"--help"});
  // Read to the end before wait(): a command with more output than the pipe holds would block in
  // its write and never exit.
  const std::string text = help.rest_of_stdout();
  EXPECT_EQ(help.wait(), 0);
  // Walking the service's own table means a fault added there must show up in the help text too.
  for (const auto& row : qmservice::fault_names()) {
    EXPECT_NE(text.find(row.name), std::string::npos) << row.name;
    if (!row.alias.empty()) {
      EXPECT_NE(text.find(row.alias), std::string::npos) << row.alias;
    }
  }
  for (const char* option : {"--idle-timeout", "--log", "-v", "--max-connections"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

TEST(Command, LogsOneLinePerRequestToTheFileAndWithVerboseToStderr) {
  // The process id keeps parallel runs apart, and removing a leftover file keeps its lines out of
  // the count.
  const auto log = std::filesystem::temp_directory_path() / ("qmservice-log-" + std::to_string(::getpid()));
  std::filesystem::remove(log);
  // The `:1` limits the fault to one answer, so of two identical logins only the second returns
  // cookies.
  Command service({"--account", "anna@mail.example:s3cret", "--fault", "login-without-cookies:1", "--log",
                   log.string(), "-v"});
  const std::string port_text = service.first_line();
  ASSERT_FALSE(port_text.empty());
  const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
  const std::string login = login_request("anna%40mail.example", "s3cret");
  const Answer without = round_trip(port, login);
  const Answer with = round_trip(port, login);
  EXPECT_EQ(without.bytes.find("remixsid="), std::string::npos);
  const auto cookies = agent_cookies(with.bytes);
  ASSERT_TRUE(cookies.has_value()) << with.bytes;
  // Stopping comes before reading: once the process is gone, the file is complete and its stderr
  // has ended. Status 0 shows that it exited by itself and was not killed by SIGTERM.
  EXPECT_EQ(service.stop(SIGTERM), 0);

  std::ifstream file(log);
  std::stringstream written;
  written << file.rdbuf();
  const std::string lines = written.str();
  EXPECT_EQ(service.rest_of_stderr(), lines) << "-v shows the same lines";
  std::vector<std::string> each;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) each.push_back(line);
  ASSERT_EQ(each.size(), 2u) << lines;
  // A line ends with method, path, status, answer size including the headers, and fault. The path
  // comes without its query, which is where the login carries its password.
  EXPECT_TRUE(each[0].ends_with(" GET /login.php 200 " + std::to_string(without.bytes.size()) + " no-cookies"))
      << each[0];
  EXPECT_TRUE(each[1].ends_with(" GET /login.php 200 " + std::to_string(with.bytes.size()) + " none")) << each[1];
  EXPECT_EQ(lines.find("s3cret"), std::string::npos);
  EXPECT_EQ(lines.find(cookies->remixsid), std::string::npos);
  std::filesystem::remove(log);
}

}  // namespace
}  // namespace peer_test
