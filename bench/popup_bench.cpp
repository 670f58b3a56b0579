// The popup: what opening it costs (the agent window's machine and canvas,
// the screen snapshot, the first picture), and each redraw its animation
// timer makes until the animation ends (four with the default unfolding
// frame). The popup then closes by its right soft key, uncounted. One popup
// is shown before the run, so every measured one replaces a snapshot.
#include <benchmark/benchmark.h>

#include "bench/agent_bench.h"
#include "phone/devices/gui/gui.h"

namespace qmbench {
namespace {

constexpr int kCloseKey = 4;

void BM_Popup(benchmark::State& state) {
  AgentBench bench;
  if (!bench.boot()) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  Tally opened, redrawn;
  std::uint64_t redraws = 0;
  // One popup from opening to closing; false when it did not animate or
  // did not close.
  auto show = [&] {
    bench.reset_counts();
    bench.call_agent("CreateWindow", {1});
    bench.phone().settle();
    opened += bench.counts();
    if (bench.int_global("global_gui_mode") != 1 || !bench.timer_left("anim")) return false;
    // Each expiry of anim advances the animation and redraws the top window.
    while (auto left = bench.timer_left("anim")) {
      bench.reset_counts();
      bench.phone().run_for(*left);
      redrawn += bench.counts();
      ++redraws;
    }
    bench.phone().press_key(kCloseKey);
    bench.phone().settle();
    auto& gui = bench.phone().gui();
    return gui.top_id() == gui.idle_window_id();
  };
  bool shown = show();
  opened = redrawn = {};
  redraws = 0;
  for (auto _ : state) shown = shown && show();
  if (!shown) {
    state.SkipWithError("the popup did not open with its animation, or did not close");
    return;
  }
  report_per_iteration(state, "open_", opened);
  using benchmark::Counter;
  state.counters["redraws"] = Counter(static_cast<double>(redraws), Counter::kAvgIterations);
  if (redraws) {
    state.counters["redraw_instructions"] = static_cast<double>(redrawn.instructions) / static_cast<double>(redraws);
    state.counters["redraw_service_calls"] = static_cast<double>(redrawn.service_calls) / static_cast<double>(redraws);
  }
}

BENCHMARK(BM_Popup)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qmbench
