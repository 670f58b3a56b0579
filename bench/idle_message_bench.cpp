// What one UI message costs the resident agent when the daemon has nothing
// to do with it. Every message of the phone, other programs' included,
// passes the daemon's four steps, so this is the agent's standing cost.
//
//   idle_off      INFO_ENABLED 0: the idle step ends at its first test
//   idle_covered  INFO_ENABLED 1, another program's window over the idle
//                 screen: the idle step ends at its second test
//   idle_drawn    the idle screen on top, all six counters drawn
#include <benchmark/benchmark.h>

#include "bench/agent_bench.h"

namespace qmbench {
namespace {

enum class Idle { kOff, kCovered, kDrawn };

void BM_IgnoredMessage(benchmark::State& state, Idle idle) {
  AgentBench bench;
  AgentBench::Edits extra;
  if (idle == Idle::kOff) extra.emplace_back("Инфо на Idle/Показывать", "0");
  if (!bench.boot(extra) || (idle == Idle::kCovered && !bench.cover_idle_screen())) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  Tally total;
  for (auto _ : state) {
    bench.reset_counts();
    bench.phone().post_message(kIgnoredMessage);
    bench.phone().settle();
    total += bench.counts();
  }
  report_per_iteration(state, "", total);
}

BENCHMARK_CAPTURE(BM_IgnoredMessage, idle_off, Idle::kOff)->Iterations(1000);
BENCHMARK_CAPTURE(BM_IgnoredMessage, idle_covered, Idle::kCovered)->Iterations(1000);
BENCHMARK_CAPTURE(BM_IgnoredMessage, idle_drawn, Idle::kDrawn)->Iterations(1000);

}  // namespace
}  // namespace qmbench
