// The physical limit of the network part of a simulated day: 1440 plain
// HTTP/1.0 exchanges on loopback between a minimal blocking client and a
// minimal one-thread server, each on a new connection, with answers of the
// size of the peer's feed answer; the median of kRuns days of them. The day
// cannot be faster than this.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/loopback_http.h"
#include "platform/answer_format.h"
#include "tools/qmservice/service_peer.h"

namespace qmbench {
namespace {

constexpr int kExchangesPerDay = 24 * 60;

// A feed answer as the peer gives it to a logged-in agent, and its request.
struct Feed {
  std::string request, answer;
};

Feed peer_feed() {
  qmservice::ServicePeer peer;
  peer.add_account("limit@quillmora.example", "limit-pass");
  const std::uint16_t port = peer.start(0);
  round_trip(port, "GET /login.php?email=limit%40quillmora.example&pass=limit-pass HTTP/1.0\r\n\r\n");
  Feed feed;
  const auto cookies = peer.cookies_for("limit@quillmora.example");
  if (!cookies) return feed;
  feed.request = "GET /feed.php HTTP/1.0\r\nHost: quillmora.example\r\nUser-agent: IEv8.0\r\nCookie: remixchk=" +
                 cookies->remixchk + "; remixmid=" + cookies->remixmid +
                 "; remixemail=limit@quillmora.example; remixpass=" + cookies->remixpass +
                 "; remixsid=" + cookies->remixsid + "\r\n\r\n";
  feed.answer = round_trip(port, feed.request);
  return feed;
}

void BM_PhysicalLimit(benchmark::State& state) {
  const Feed feed = peer_feed();
  if (feed.answer.find(QM_FEED_MARKER) == std::string::npos) {
    state.SkipWithError("the peer gave no feed answer to copy");
    return;
  }
  MinimalServer server(feed.answer);
  if (!server.ok()) {
    state.SkipWithError("the minimal server could not listen");
    return;
  }
  std::vector<double> runs;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kExchangesPerDay; ++i) {
      if (round_trip(server.port(), feed.request).size() != feed.answer.size()) {
        state.SkipWithError("an exchange came back short");
        return;
      }
    }
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const double seconds = median(runs);
  state.counters["exchanges"] = kExchangesPerDay;
  state.counters["answer_bytes"] = static_cast<double>(feed.answer.size());
  state.counters["wall_s"] = seconds;
  state.counters["us_per_exchange"] = seconds * 1e6 / kExchangesPerDay;
  record_figure(kPhysicalLimitSeconds, seconds);
}
BENCHMARK(BM_PhysicalLimit)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qmbench
