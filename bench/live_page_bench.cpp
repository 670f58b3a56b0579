// The live page with the phone as fast as it runs: the bytes a second its
// event stream carries, how often the state and the line batches come, the
// runner's resident memory after a minute (flat: the log goes to a file,
// the view keeps a bounded tail), and /api/state's latency with 64 streams
// opened at once.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/resident_memory.h"
#include "tools/qmphone/live/serve.h"

namespace qmbench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStreamWatch = std::chrono::seconds(10);
constexpr auto kFullSpeed = std::chrono::seconds(60);

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int open_stream(int port, const std::string& token) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fd;
  const std::string req = "GET /api/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  return fd;
}

void BM_LivePageAtFullSpeed(benchmark::State& state) {
  for (auto _ : state) {
    qmphone::RunOptions options;
    options.images = QM_IMAGE_DIR;
    options.assets = QM_ASSET_DIR;
    options.serve = qmphone::ServeAddress{"127.0.0.1", 0};
    std::atomic<bool> stop{false};
    std::promise<std::string> ready;
    auto url_future = ready.get_future();
    std::ostringstream err;
    std::istringstream in;
    std::thread phone([&] {
      std::ofstream out("/dev/null");  // the timeline goes nowhere
      qmphone::live::ServeHooks hooks;
      hooks.interrupted = &stop;
      bool told = false;
      hooks.ready = [&](const std::string& u) {
        told = true;
        ready.set_value(u);
      };
      qmphone::live::serve(options, out, err, in, hooks);
      if (!told) ready.set_value("");
    });
    const auto url = url_future.get();
    if (url.empty()) {
      phone.join();
      state.SkipWithError(("the live run did not start: " + err.str()).c_str());
      return;
    }
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    const std::string token = url.substr(url.find('#') + 1);
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const double rss_start = resident_mb();
    const auto began = Clock::now();
    client.Post("/api/clock", auth, R"({"speed": "max"})", "application/json");

    // One stream, read for a while.
    std::string got;
    httplib::Client reader("127.0.0.1", port);
    reader.set_read_timeout(30, 0);
    const auto watch_from = Clock::now();
    reader.Get(("/api/events?token=" + token).c_str(), [&](const char* data, std::size_t n) {
      got.append(data, n);
      return Clock::now() - watch_from < kStreamWatch;
    });
    const double watched = std::chrono::duration<double>(Clock::now() - watch_from).count();

    std::this_thread::sleep_until(began + kFullSpeed);
    const double rss_end = resident_mb();

    // 64 streams open at once, then the state asked for twenty times.
    std::vector<int> streams;
    for (int i = 0; i < 64; ++i) streams.push_back(open_stream(port, token));
    std::vector<double> latency;
    for (int i = 0; i < 20; ++i) {
      const auto asked = Clock::now();
      client.Get("/api/state", auth);
      latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    for (int fd : streams) ::close(fd);
    std::sort(latency.begin(), latency.end());

    auto s = client.Get("/api/state", auth);
    stop = true;
    phone.join();

    state.counters["stream_bytes_per_s"] = static_cast<double>(got.size()) / watched;
    state.counters["state_events_per_s"] = static_cast<double>(count(got, "event: state\n")) / watched;
    state.counters["line_batches_per_s"] = static_cast<double>(count(got, "event: lines\n")) / watched;
    state.counters["rss_start_mb"] = rss_start;
    state.counters["rss_after_full_speed_mb"] = rss_end;
    state.counters["state_ms_64_streams_median"] = latency[latency.size() / 2];
    state.counters["state_ms_64_streams_worst"] = latency.back();
    if (s) state.SetLabel("virtual time reached " + nlohmann::json::parse(s->body, nullptr, false).value("time", "?"));
  }
}

BENCHMARK(BM_LivePageAtFullSpeed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace qmbench
