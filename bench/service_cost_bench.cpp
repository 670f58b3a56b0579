// What one service call costs the phone, beside what it costs the engine
// alone (BM_EngineCosts' ns_per_service): a loop of calls to a service that
// only answers (the caller's task id), less the same loop without the call.
// The difference between the two figures is the phone's own code that every
// service call runs (the trap's hook, finding the service, reading its
// arguments, writing its result), whatever the service does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/agent_bench.h"
#include "bench/figures.h"

namespace qmbench {
namespace {

constexpr std::uint32_t kCalls = 300'000;

// Nanoseconds per turn of the probe's loop, or nothing when it faulted.
std::optional<double> ns_per_turn(AgentBench& bench, phone::Program& probe, const char* loop) {
  const auto start = std::chrono::steady_clock::now();
  const auto r = bench.phone().call_symbol(probe, loop, {kCalls});
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (!r) return std::nullopt;
  return ns / kCalls;
}

void BM_PhoneServiceCost(benchmark::State& state) {
  AgentBench bench;
  phone::Program* probe = bench.phone_probe();
  if (!probe) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  std::vector<double> costs;
  for (auto _ : state) {
    const auto with = ns_per_turn(bench, *probe, "probe_service_loop");
    const auto without = ns_per_turn(bench, *probe, "probe_no_service_loop");
    if (!with || !without) {
      state.SkipWithError("the probe's loop did not return");
      return;
    }
    costs.push_back(*with - *without);
  }
  const double ns = median(costs);
  state.counters["ns_per_service"] = ns;
  record_figure(kPhoneServiceNs, ns);
}

BENCHMARK(BM_PhoneServiceCost)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qmbench
