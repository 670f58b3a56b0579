// The agent's use of the phone's heap while it polls: allocations per feed
// cycle and how many more blocks it holds after 1000 cycles than before
// (none is expected).
//
//   idle_off    INFO_ENABLED 0: what the cycle itself allocates; it works in
//               static buffers, so 0 is expected
//   idle_drawn  the default settings on the idle screen: the idle step takes
//               one wide text for every message of the cycle and frees it
#include <benchmark/benchmark.h>

#include "bench/agent_bench.h"

namespace qmbench {
namespace {

enum class Idle { kOff, kDrawn };

double difference(std::uint64_t after, std::uint64_t before) {
  return static_cast<double>(static_cast<long long>(after) - static_cast<long long>(before));
}

void BM_HeapPerFeedCycle(benchmark::State& state, Idle idle) {
  AgentBench bench;
  AgentBench::Edits extra;
  if (idle == Idle::kOff) extra.emplace_back("Инфо на Idle/Показывать", "0");
  if (!bench.boot(extra, false)) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  auto& heap = bench.phone().heap();
  const int id = bench.agent().id;
  const auto allocations_before = heap.allocations(id);
  const auto blocks_before = heap.live_blocks(id);
  const auto bytes_before = heap.live_bytes(id);
  for (auto _ : state) {
    if (!bench.poll()) {
      state.SkipWithError(bench.error().c_str());
      return;
    }
  }
  // The last cycle's socket closing, which follows its answer.
  bench.phone().settle();
  using benchmark::Counter;
  state.counters["allocations"] =
      Counter(difference(heap.allocations(id), allocations_before), Counter::kAvgIterations);
  state.counters["live_block_growth"] = difference(heap.live_blocks(id), blocks_before);
  state.counters["live_byte_growth"] = difference(heap.live_bytes(id), bytes_before);
  state.counters["live_blocks"] = static_cast<double>(heap.live_blocks(id));
}

BENCHMARK_CAPTURE(BM_HeapPerFeedCycle, idle_off, Idle::kOff)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeapPerFeedCycle, idle_drawn, Idle::kDrawn)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qmbench
