// Guest work of one request cycle, from do_start_connection to the end of
// the message whose Parsing took the answer: the socket, the request, every
// piece of the answer and the parse. A login cycle's Parsing starts the
// feed cycle, so it includes that cycle's do_start_connection. Every
// socket event is a message, and every message runs the idle step: with
// INFO_ENABLED 0 (idle_off) the figure is the cycle's own work, with the
// default settings on the idle screen (idle_drawn) it includes drawing the
// counters at each event.
//
// Each piece in which the answer arrives costs one more data event and
// receive, and how the host's socket splits an answer is not the agent's
// doing: instructions_min and _max give the cheapest and dearest cycle of
// the run, equal when every cycle cost the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

#include "bench/agent_bench.h"

namespace qmbench {
namespace {

enum class Cycle { kLogin, kFeed };
enum class Idle { kOff, kDrawn };

void BM_RequestCycle(benchmark::State& state, Cycle kind, Idle idle) {
  AgentBench bench;
  AgentBench::Edits extra;
  if (idle == Idle::kOff) extra.emplace_back("Инфо на Idle/Показывать", "0");
  if (!bench.boot(extra)) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  Tally total;
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max(), most = 0;
  for (auto _ : state) {
    Tally spent;
    bool ok = kind == Cycle::kLogin ? bench.login_cycle(spent) : bench.feed_cycle(spent);
    if (!ok) {
      state.SkipWithError(bench.error().c_str());
      return;
    }
    total += spent;
    least = std::min(least, spent.instructions);
    most = std::max(most, spent.instructions);
  }
  report_per_iteration(state, "", total);
  state.counters["instructions_min"] = static_cast<double>(least);
  state.counters["instructions_max"] = static_cast<double>(most);
}

BENCHMARK_CAPTURE(BM_RequestCycle, login_idle_off, Cycle::kLogin, Idle::kOff)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RequestCycle, feed_idle_off, Cycle::kFeed, Idle::kOff)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RequestCycle, login_idle_drawn, Cycle::kLogin, Idle::kDrawn)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RequestCycle, feed_idle_drawn, Cycle::kFeed, Idle::kDrawn)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qmbench
