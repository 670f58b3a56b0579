// The peer under load, against a minimal one-thread server in the same run:
// logins per second with 200 clients in flight, and how long a normal
// login takes while 2000 idle connections are held open.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/loopback_http.h"
#include "platform/session_cookies.h"
#include "tools/qmservice/service_peer.h"

namespace qmbench {
namespace {

constexpr std::string_view kEmail = "load@quillmora.example";
constexpr std::string_view kPassword = "load-pass";
// Carries kEmail, with @ as %40, and kPassword, so the three must change together.
constexpr std::string_view kLogin =
    "GET /login.php?email=load%40quillmora.example&pass=load-pass HTTP/1.0\r\n"
    "Host: quillmora.example\r\nUser-agent: IEv8.0\r\n\r\n";
// run_load spreads the load over its default 4 threads: 50 connections and 5000 logins each.
constexpr std::size_t kInFlight = 200;
constexpr std::size_t kLogins = 20'000;
constexpr int kIdle = 2000;
constexpr int kTimedLogins = 200;

std::unique_ptr<qmservice::ServicePeer> started_peer() {
  qmservice::PeerOptions options;
  options.max_connections = 8192;
  auto peer = std::make_unique<qmservice::ServicePeer>(options);
  peer->add_account(std::string(kEmail), std::string(kPassword));
  peer->start(0);
  return peer;
}

// The peer's real answer to one login becomes the minimal server's fixed answer, so both loads can
// be checked for the same cookie name. They run one after the other and do not compete for the
// processor.
void BM_PeerLogins(benchmark::State& state) {
  allow_many_descriptors();
  auto peer = started_peer();
  const std::string canned = round_trip(peer->port(), kLogin);
  if (canned.find(QM_COOKIE_SID "=") == std::string::npos) {
    state.SkipWithError("the peer did not answer a login");
    return;
  }
  MinimalServer minimal(canned);
  if (!minimal.ok()) {
    state.SkipWithError("the minimal server could not listen");
    return;
  }
  LoadResult on_peer, on_minimal;
  for (auto _ : state) {
    on_peer = run_load(peer->port(), kLogin, QM_COOKIE_SID "=", kInFlight, kLogins);
    on_minimal = run_load(minimal.port(), kLogin, QM_COOKIE_SID "=", kInFlight, kLogins);
  }
  // Even one failed login keeps both figures from being recorded: the rates compare only when each
  // server answered the whole load.
  if (on_peer.failed != 0 || on_minimal.failed != 0) {
    state.SkipWithError(("failed logins: peer " + std::to_string(on_peer.failed) + ", minimal " +
                         std::to_string(on_minimal.failed)).c_str());
    return;
  }
  const double peer_rate = static_cast<double>(on_peer.answered) / on_peer.seconds;
  const double minimal_rate = static_cast<double>(on_minimal.answered) / on_minimal.seconds;
  state.counters["peer_per_s"] = peer_rate;
  state.counters["minimal_per_s"] = minimal_rate;
  // With 20,000 logins in 4 s on the peer and 2 s on the minimal server, the rates are 5000 and
  // 10,000 and the ratio is 0.5.
  state.counters["ratio"] = peer_rate / minimal_rate;
  record_figure(kPeerLoginsPerSecond, peer_rate);
  record_figure(kMinimalLoginsPerSecond, minimal_rate);
}
// Real time, because the clients run in other threads, whose processor time the calling thread's
// clock would miss.
BENCHMARK(BM_PeerLogins)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connects `count` clients that never send a byte.
std::vector<int> idle_clients(std::uint16_t port, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      // Stops at the first failure; the caller sees it as a list shorter than kIdle.
      break;
    }
    fds.push_back(fd);
  }
  return fds;
}

// Holds the idle connections open around the whole loop and times logins one at a time, each from
// before its socket is made until its answer has been read to the end.
void BM_LoginWithIdleConnections(benchmark::State& state) {
  allow_many_descriptors();
  auto peer = started_peer();
  const std::vector<int> idle = idle_clients(peer->port(), kIdle);
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < kTimedLogins; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::string answer = round_trip(peer->port(), kLogin);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (answer.find(QM_COOKIE_SID "=") == std::string::npos) {
        state.SkipWithError("a login was not answered");
        // Not a return: the idle descriptors still have to be closed below.
        break;
      }
    }
  }
  // Asked before the idle clients close. A successful connect shows only that the kernel completed
  // the handshake, so the peer's own count is checked too.
  const std::size_t held = peer->open_connections();
  for (int fd : idle) ::close(fd);
  if (static_cast<int>(idle.size()) != kIdle || held < static_cast<std::size_t>(kIdle)) {
    state.SkipWithError(("idle connections held: " + std::to_string(held)).c_str());
    return;
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  // For an even count this is the upper of the two middle values: of 200 sorted times, index 100
  // is the 101st.
  const double median = ms[ms.size() / 2];
  state.counters["idle_held"] = static_cast<double>(held);
  state.counters["median_ms"] = median;
  state.counters["worst_ms"] = ms.back();
  record_figure(kIdleLoginMedianMs, median);
  record_figure(kIdleLoginWorstMs, ms.back());
}
BENCHMARK(BM_LoginWithIdleConnections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qmbench
