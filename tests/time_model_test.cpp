// The clock's rule for outside time. With the built-in peer a run is a pure
// function of its inputs, even on a machine with every core busy; an outside
// peer gets wall time while a socket waits for it, so a slow answer is seen
// by the agent as exactly that delay.
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/agent_fixture.h"

extern char** environ;

namespace qmtest {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the demo script and returns its JSON-lines log.
std::string demo_log(const fs::path& dir, const std::string& tag) {
  const fs::path log = dir / (tag + ".jsonl");
  std::vector<std::string> args = {"timeout",     "300",          QMPHONE_EXECUTABLE, "--script",
                                   QM_DEMO_SCRIPT, "--for", "10m", "--log", log.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tag << " run failed";
  return slurp(log);
}

// One spinning process per core, ended when this goes out of scope.
class BusyCores {
 public:
  BusyCores() {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        alarm(300);  // never outlives a broken test
        for (volatile unsigned long x = 0;; x = x + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

TEST(TimeModel, TheDemoGivesTheSameLogOnAnIdleAndOnABusyMachine) {
  const fs::path dir = fresh_root("determinism");
  std::string quiet = demo_log(dir, "quiet");
  std::string loaded;
  {
    BusyCores busy;
    loaded = demo_log(dir, "loaded");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_FALSE(quiet.empty());
  EXPECT_EQ(quiet, loaded);
}

// A loopback proxy in front of a peer in its own thread: it holds each
// answer back for the delay planned for its request, so the phone sees a
// service in another process that is slow.
class DelayingProxy {
 public:
  DelayingProxy(std::uint16_t target, std::vector<std::chrono::milliseconds> delays)
      : target_(target), delays_(std::move(delays)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 16);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DelayingProxy() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (auto& t : answering_) t.join();
    close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  static std::string read_all(int fd, bool head_only) {
    std::string got;
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      if (head_only && got.find("\r\n\r\n") != std::string::npos) break;
    }
    return got;
  }
  void serve() {
    for (std::size_t i = 0; !stop_; ++i) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // Each answer waits on its own, so a slow one holds back no other.
      answering_.emplace_back([this, client, i] { answer(client, i); });
    }
  }
  void answer(int client, std::size_t i) {
    {
      std::string request = read_all(client, true);
      int up = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(target_);
      std::string reply;
      if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        send(up, request.data(), request.size(), MSG_NOSIGNAL);
        reply = read_all(up, false);
      }
      close(up);
      std::this_thread::sleep_for(i < delays_.size() ? delays_[i] : std::chrono::milliseconds(0));
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);  // fails if the agent gave up: fine
      close(client);
    }
  }

  std::uint16_t target_;
  std::vector<std::chrono::milliseconds> delays_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> answering_;  // only the accepting thread adds to it
};

class OutsidePeer : public AgentTest {};

// RECONNECT_TIMEOUT is 2 s. Answers after 0.5 s and 1.5 s are parsed, each
// seen as that long in virtual time; one after 3 s is given up by the
// watchdog at 2 s, and the next cycle is parsed.
TEST_F(OutsidePeer, ASlowServiceIsSeenAsExactlyThatDelay) {
  using std::chrono::milliseconds;
  qmservice::ServicePeer service;
  service.add_account(kEmail, kPassword, {});
  std::uint16_t target = service.start(0);
  // Requests in order: login, the first feed, three slow feeds, the retry.
  DelayingProxy proxy(target, {milliseconds(0), milliseconds(0), milliseconds(500), milliseconds(1500),
                               milliseconds(3000)});
  ASSERT_TRUE(phone().data_connection().route_service("127.0.0.1", proxy.port()));
  write_settings(account_settings());
  start_agent();
  ASSERT_TRUE(run_until_logged_in());

  // The first feed goes out with the login, both answered at once.
  ASSERT_TRUE(run_polls(1));
  struct Cycle {
    int messages;  // what the service answers in this cycle
    std::uint64_t min_ticks, max_ticks;  // virtual time from the refresh to the parsed answer
  };
  const std::uint64_t s = ticks::from_seconds64(1);
  const std::uint64_t watchdog = 2 * kReconnectTicksPerSecond;
  const Cycle cycles[] = {
      {1, s / 2, watchdog - 1},                   // answered after 0.5 s
      {2, 3 * s / 2, watchdog - 1},               // after 1.5 s
      {3, watchdog, watchdog + s / 2},            // after 3 s: given up at 2 s, the retry answered at once
  };
  for (const auto& c : cycles) {
    SCOPED_TRACE(c.messages);
    service.set_counters(kEmail, {.messages = c.messages});
    ASSERT_TRUE(phone().run_until([&] { return !timer("refresh"); }, kTicksPerMinute + 1));
    std::uint64_t began = phone().now();
    ASSERT_TRUE(phone().run_until([&] { return feed_info().messages == c.messages && poll_done(std::nullopt); },
                                  kTicksPerMinute));
    EXPECT_GE(phone().now() - began, c.min_ticks);
    EXPECT_LE(phone().now() - began, c.max_ticks);
  }
  EXPECT_THAT(fault_texts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qmtest
