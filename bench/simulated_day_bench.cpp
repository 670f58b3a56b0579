// One simulated day at TIMEOUT 1: 1440 feed cycles against the peer on
// loopback, with counting off, as a user's phone would run them; kRuns days
// one after another, and the median of their wall times. The wall time
// depends on the machine; the ratio says how many simulated seconds pass in
// one real second.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/agent_bench.h"
#include "bench/figures.h"
#include "platform/ticks.h"

namespace qmbench {
namespace {

constexpr int kCyclesPerDay = 24 * 60;

// CPU seconds of this thread, in user space and in the kernel (the sockets
// of both ends: the peer runs in this thread).
std::pair<double, double> thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

void BM_SimulatedDay(benchmark::State& state) {
  AgentBench bench;
  if (!bench.boot({}, false)) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  std::vector<double> walls, users, kernels;
  std::uint64_t elapsed_ticks = 0;
  std::size_t requests = 0;
  for (auto _ : state) {
    std::uint64_t start_tick = bench.phone().now();
    std::size_t start_requests = bench.peer().request_count();
    auto start = std::chrono::steady_clock::now();
    const auto cpu_start = thread_cpu_seconds();
    for (int i = 0; i < kCyclesPerDay; ++i) {
      if (!bench.poll()) {
        state.SkipWithError(bench.error().c_str());
        return;
      }
    }
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const auto cpu_end = thread_cpu_seconds();
    users.push_back(cpu_end.first - cpu_start.first);
    kernels.push_back(cpu_end.second - cpu_start.second);
    elapsed_ticks += bench.phone().now() - start_tick;
    requests += bench.peer().request_count() - start_requests;
  }
  const double simulated_seconds = ticks::to_seconds_real(elapsed_ticks);
  using benchmark::Counter;
  state.counters["cycles"] = Counter(kCyclesPerDay * static_cast<double>(state.iterations()), Counter::kAvgIterations);
  state.counters["peer_requests"] = Counter(static_cast<double>(requests), Counter::kAvgIterations);
  state.counters["simulated_s"] = Counter(simulated_seconds, Counter::kAvgIterations);
  const double wall = median(walls), kernel = median(kernels);
  state.counters["wall_s"] = wall;
  state.counters["wall_min_s"] = *std::min_element(walls.begin(), walls.end());
  state.counters["wall_max_s"] = *std::max_element(walls.begin(), walls.end());
  state.counters["user_s"] = median(users);
  state.counters["kernel_s"] = kernel;
  state.counters["sim_to_real"] = simulated_seconds / static_cast<double>(state.iterations()) / wall;
  record_figure(kDayWallSeconds, wall);
  record_figure(kDayKernelSeconds, kernel);
}

BENCHMARK(BM_SimulatedDay)->Iterations(kRuns)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qmbench
