// Wall time of one UI message that nobody acts on, with counting off: the
// phone's own cost of offering a message to each resident state machine
// (the agent's daemon, and with_machines more of another program). The
// cost of one extra machine is the difference, divided by their number.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/agent_bench.h"
#include "bench/figures.h"

namespace qmbench {
namespace {

// Neither the agent nor the probe's machines give this code a meaning.
constexpr std::int16_t kUnknownMessage = 2002;
constexpr int kExtraMachines = 32;

double micros_per_message(AgentBench& bench, int messages) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < messages; ++i) {
    bench.phone().post_message(kUnknownMessage);
    bench.phone().settle();
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / messages;
}

void BM_MessageWallTime(benchmark::State& state) {
  AgentBench bench;
  if (!bench.boot({{"Инфо на Idle/Показывать", "0"}}, false)) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  const int messages = static_cast<int>(state.range(0));
  double alone = 0, with_machines = 0;
  for (auto _ : state) {
    alone = micros_per_message(bench, messages);
    if (!bench.add_probe_machines(kExtraMachines)) {
      state.SkipWithError(bench.error().c_str());
      return;
    }
    with_machines = micros_per_message(bench, messages);
  }
  const double per_machine = (with_machines - alone) / kExtraMachines;
  state.counters["us_per_message"] = alone;
  state.counters["us_with_32_more_machines"] = with_machines;
  state.counters["us_per_extra_machine"] = per_machine;
  record_figure(kIgnoredMessageMicros, alone);
  record_figure(kPerMachineMicros, per_machine);
}

BENCHMARK(BM_MessageWallTime)->Iterations(1)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qmbench
