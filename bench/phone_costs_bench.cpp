// What one service call and one guest store cost on the phone, beside what
// they cost the engine alone (BM_EngineCosts): a loop of calls to a service
// that only answers (the caller's task id), or of stores to the stack, less
// the same loop without them. The difference between the service figures is
// the phone's own code that every service call runs (the trap's hook,
// finding the service, reading its arguments, writing its result), whatever
// the service does; the store figures differ by what the phone's mapping of
// RAM and its hooks add to the engine's check of every store.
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

void BM_PhoneCosts(benchmark::State& state) {
  AgentBench bench;
  phone::Program* probe = bench.phone_probe();
  if (!probe) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  std::vector<double> services, stores;
  for (auto _ : state) {
    const auto service = ns_per_turn(bench, *probe, "probe_service_loop");
    const auto store = ns_per_turn(bench, *probe, "probe_store_loop");
    const auto without = ns_per_turn(bench, *probe, "probe_no_service_loop");
    if (!service || !store || !without) {
      state.SkipWithError("the probe's loop did not return");
      return;
    }
    services.push_back(*service - *without);
    stores.push_back(*store - *without);
  }
  state.counters["ns_per_service"] = median(services);
  state.counters["ns_per_store"] = median(stores);
  record_figure(kPhoneServiceNs, median(services));
  record_figure(kPhoneStoreNs, median(stores));
}

BENCHMARK(BM_PhoneCosts)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qmbench
