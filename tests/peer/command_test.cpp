// qmservice as a newcomer runs it: what --help says, and the request log
// it writes with --log and -v.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peer_fixture.h"
#include "phone/lib/text/cp1251.h"
#include "service_command.h"
#include "tools/qmservice/fault.h"

namespace peer_test {
namespace {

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

// Every mistake on the command line is one line and status 2, as for
// qmphone; --help names the statuses and no parser types.
TEST(Command, UsageErrorsExitTwoInOneLineAndHelpAndVersionExitZero) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;  // on stdout for 0, else on stderr
  } cases[] = {
      {{"--bogus"}, 2, "qmservice: The following argument was not expected: --bogus (see qmservice --help)\n"},
      {{"--port", "70000"}, 2, "--port"},
      {{"--port"}, 2, "--port"},
      {{"--max-connections", "0"}, 2, "--max-connections"},
      {{"--idle-timeout", "soon"}, 2, "--idle-timeout"},
      {{"--fault", "sometimes"}, 2, "--fault: expected NAME[:COUNT]"},
      {{"--counters", "messages"}, 2, "--counters: expected [EMAIL:]KEY=N"},
      {{"--account", "a@b.example:pw", "--counters", "x@y.example:messages=1"}, 2,
       "--counters names an unknown account: x@y.example"},
      {{"--log", "/nonexistent-folder/log"}, 2, "cannot open the log file"},
      {{"--version"}, 0, "qmservice 0."},
      {{"--help"}, 0, "Exit status:\n  0  stopped by SIGINT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    Command command(c.args);
    const std::string out = command.rest_of_stdout();
    const std::string err = command.rest_of_stderr();
    EXPECT_EQ(command.wait(), c.status);
    const std::string& text = c.status == 0 ? out : err;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    if (c.status != 0) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_TRUE(out.empty()) << out;
    }
    for (const char* type : {" TEXT", " UINT", " FLOAT", " INT"}) EXPECT_EQ(out.find(type), std::string::npos) << out;
  }
}

// The agent sends its account as Windows-1251 bytes, percent-encoded; an
// account given in UTF-8 is compared so. What Windows-1251 cannot hold is
// refused, without repeating the text.
TEST(Command, AnAccountGivenInUtf8IsComparedAsTheAgentSendsIt) {
  const struct {
    const char* name;
    std::string email, password;  // UTF-8
  } accounts[] = {
      {"a Cyrillic password", "anna@mail.example", "пароль-тайна"},
      {"a Cyrillic e-mail", "анна@почта.рф", "s3cret"},
      {"both, with ё and №", "ёж@почта.рф", "№ёЁ-пароль"},
  };
  for (const auto& a : accounts) {
    SCOPED_TRACE(a.name);
    Command service({"--account", a.email + ":" + a.password, "--counters", a.email + ":messages=4"});
    const std::string port_text = service.first_line();
    ASSERT_FALSE(port_text.empty()) << service.rest_of_stderr();
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    const std::string email = phone::utf8_to_cp1251(a.email), password = phone::utf8_to_cp1251(a.password);
    const Answer agent = round_trip(port, login_request(percent_encode(email), percent_encode(password)));
    const auto cookies = agent_cookies(agent.bytes);
    ASSERT_TRUE(cookies.has_value()) << agent.bytes;
    EXPECT_EQ(agent_counters(round_trip(port, feed_request(*cookies, percent_encode(email))).bytes)->messages, 4);
    // The UTF-8 bytes are another account.
    const Answer utf8 = round_trip(port, login_request(percent_encode(a.email), percent_encode(a.password)));
    EXPECT_FALSE(agent_cookies(utf8.bytes).has_value()) << utf8.bytes;
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }

  const struct {
    std::string account;
    std::string says;
  } refused[] = {
      {"anna@mail.example:密码-secret", "--account: the password cannot be sent as the agent sends it, in "
                                        "Windows-1251: the character 密 (U+5BC6) has no Windows-1251 form"},
      {"👤@mail.example:s3cret", "--account: the e-mail cannot be sent as the agent sends it"},
      {"anna@mail.example:\xff\xfe-secret", "--account: the password cannot be sent as the agent sends it, in "
                                             "Windows-1251: not valid UTF-8"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.account);
    Command service({"--account", r.account});
    const std::string err = service.rest_of_stderr();
    EXPECT_EQ(service.wait(), 2);
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << "the password is not repeated: " << err;
  }
}

// A full peer, at --max-connections or out of descriptors, closes the
// connection idle longest to take a newcomer: a login is answered long
// before the idle timeout ends those that hold every place.
TEST(Command, AFullPeerClosesTheConnectionIdleLongestForANewcomer) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    rlim_t open_files;
    int idle;
  } cases[] = {
      {"at --max-connections", {"--max-connections", "50"}, 0, 60},
      {"out of descriptors", {}, 1024, 1100},
  };
  // This process holds every idle connection itself.
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_cur < 1500 && own.rlim_max >= 1500) {
    own.rlim_cur = 1500;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
  }
  ASSERT_GE(own.rlim_cur, 1500u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    for (const char* a : {"--idle-timeout", "120", "--account", "anna@mail.example:s3cret"}) args.emplace_back(a);
    Command service(args, c.open_files);
    const std::string port_text = service.first_line();
    ASSERT_FALSE(port_text.empty()) << service.rest_of_stderr();
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < c.idle; ++i) {
      idle.push_back(std::make_unique<Connection>(port, 1s));
      ASSERT_TRUE(idle.back()->ok()) << "connection " << i << ": errno " << idle.back()->error();
    }
    const auto started = std::chrono::steady_clock::now();
    Connection login(port, 10s);
    ASSERT_TRUE(login.send(login_request("anna%40mail.example", "s3cret")));
    const Answer answer = login.receive_all();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_TRUE(agent_cookies(answer.bytes).has_value()) << answer.bytes;
    EXPECT_LT(took, 10s);
    // The first to come, idle longest, were closed for the others.
    idle.front()->set_receive_timeout(10s);
    const Answer first = idle.front()->receive_all();
    EXPECT_EQ(first.end, End::Closed);
    EXPECT_TRUE(first.bytes.empty()) << first.bytes;
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace peer_test
