// The peer stepped in its host's thread, as the phone steps the built-in
// peer: what one pump costs when nothing is ready, and a whole login
// exchange with client and peer in one thread (poll, pump, read).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/qmservice/service_peer.h"

namespace qmbench {
namespace {

constexpr std::string_view kLogin =
    "GET /login.php?email=step%40quillmora.example&pass=step-pass HTTP/1.0\r\nHost: quillmora.example\r\n\r\n";

void BM_SteppedPeerIdlePump(benchmark::State& state) {
  qmservice::ServicePeer peer;
  peer.open(0);
  for (auto _ : state) benchmark::DoNotOptimize(peer.pump());
}
BENCHMARK(BM_SteppedPeerIdlePump);

void BM_SteppedPeerExchange(benchmark::State& state) {
  qmservice::ServicePeer peer;
  peer.add_account("step@quillmora.example", "step-pass");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(peer.open(0));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> fds;
  char chunk[4096];
  int pumps = 0;
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, kLogin.data(), kLogin.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kLogin.size())) {
      ::close(fd);
      state.SkipWithError("the exchange could not start");
      return;
    }
    std::size_t got = 0;
    for (int turn = 0; turn < 1000; ++turn) {
      fds.clear();
      peer.append_pollfds(fds);
      fds.push_back({fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 1000);
      peer.pump();
      ++pumps;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) got += static_cast<std::size_t>(n);
      if (n == 0) break;
    }
    ::close(fd);
    if (got == 0) {
      state.SkipWithError("no answer");
      return;
    }
  }
  state.counters["pumps"] = benchmark::Counter(pumps, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteppedPeerExchange)->Iterations(2000)->UseRealTime();

}  // namespace
}  // namespace qmbench
