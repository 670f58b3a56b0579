// How fast the live phone's virtual clock follows the wall clock: paused,
// ×1, ×10, ×100, or as fast as the phone runs. Pure arithmetic on times it
// is given, so tests move both clocks themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ticks.h"

namespace qmphone::live {

using WallTime = std::chrono::steady_clock::time_point;

class ClockPacer {
 public:
  static constexpr int kAsFastAsPossible = 0;
  // Virtual time one step of "as fast as possible" goes; small enough that
  // the page's actions wait little for it.
  static constexpr std::uint64_t kFastStepTicks = ticks::kPerMinute / 4;
  // A phone that fell behind by more than this much wall time (a slow
  // step, a long network wait) does not race to catch up.
  static constexpr std::chrono::milliseconds kMaxLag{1000};

  ClockPacer(WallTime wall, std::uint64_t tick) : base_wall_(wall), base_tick_(tick) {}

  bool paused() const { return paused_; }
  int speed() const { return speed_; }  // 1, 10, 100 or kAsFastAsPossible
  // "x1", "x10", "x100", "max"
  std::string speed_name() const;
  // "1", "10", "100", "max" (also with a leading 'x'); false for others.
  bool set_speed(std::string_view name, WallTime wall, std::uint64_t tick);

  void pause(WallTime wall, std::uint64_t tick);
  void resume(WallTime wall, std::uint64_t tick);
  // The phone's clock jumped (+1 min, to the next timer): pace from here.
  void rebase(WallTime wall, std::uint64_t tick);

  // The tick the phone should reach now, given it is at `tick`: never
  // behind it; `tick` itself while paused.
  std::uint64_t target(WallTime wall, std::uint64_t tick);

 private:
  WallTime base_wall_;
  std::uint64_t base_tick_;
  int speed_ = 1;
  bool paused_ = false;
};

}  // namespace qmphone::live
