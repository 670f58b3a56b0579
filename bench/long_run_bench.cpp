// A simulated month at TIMEOUT 1 (43,200 feed cycles) against the built-in
// peer: resident memory after the first day and after the week, and the
// open descriptors at the start and at the end. Both should stay flat: a
// leak per cycle shows here long before a user's phone would notice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/agent_bench.h"
#include "bench/figures.h"
#include "bench/resident_memory.h"

namespace qmbench {
namespace {

constexpr int kCyclesPerDay = 24 * 60;

double open_descriptors() {
  std::error_code ec;
  double n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    ++n;
  return n;
}

void BM_SimulatedMonth(benchmark::State& state) {
  AgentBench bench;
  if (!bench.boot({}, false)) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  for (auto _ : state) {
    const double fds_at_start = open_descriptors();
    double rss_day = 0, rss_week = 0;
    for (int day = 1; day <= 30; ++day) {
      for (int i = 0; i < kCyclesPerDay; ++i) {
        if (!bench.poll()) {
          state.SkipWithError(bench.error().c_str());
          return;
        }
      }
      if (day == 1) rss_day = resident_mb();
      if (day == 7) rss_week = resident_mb();
    }
    bench.phone().settle();
    const double fds_at_end = open_descriptors();
    state.counters["rss_day1_mb"] = rss_day;
    state.counters["rss_week_mb"] = rss_week;
    state.counters["fds_start"] = fds_at_start;
    state.counters["fds_end"] = fds_at_end;
    record_figure(kWeekRssGrowthMb, rss_week - rss_day);
    record_figure(kMonthFdGrowth, fds_at_end - fds_at_start);
  }
}

BENCHMARK(BM_SimulatedMonth)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qmbench
