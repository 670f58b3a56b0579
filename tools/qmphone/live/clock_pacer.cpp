/*
 * Works out how far the phone's clock should have run by a given wall time. It measures from a
 * base pair of wall time and tick, and changing speed, pausing or resuming moves that base to the
 * present. The caller passes in both clocks, and the pacer reads neither.
 */
#include "tools/qmphone/live/clock_pacer.h"

#include <algorithm>

#include "platform/ticks.h"

namespace qmphone::live {

namespace {

std::uint64_t ticks_in(std::chrono::steady_clock::duration d, int speed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms <= 0 ? 0 : ticks::from_milliseconds(static_cast<std::uint64_t>(ms) * static_cast<std::uint64_t>(speed));
}

}  // namespace

std::string ClockPacer::speed_name() const {
  return speed_ == kAsFastAsPossible ? "max" : "x" + std::to_string(speed_);
}

bool ClockPacer::set_speed(std::string_view name, WallTime wall, std::uint64_t tick) {
  if (name.starts_with('x')) name.remove_prefix(1);
  int speed = -1;
  if (name == "1") speed = 1;
  else if (name == "10") speed = 10;
  else if (name == "100") speed = 100;
  else if (name == "max") speed = kAsFastAsPossible;
  if (speed < 0) return false;
  speed_ = speed;
  // Without a new base, 60 s already run at x1 would count as 600 s after a change to x10.
  rebase(wall, tick);
  return true;
}

void ClockPacer::pause(WallTime wall, std::uint64_t tick) {
  paused_ = true;
  rebase(wall, tick);
}

void ClockPacer::resume(WallTime wall, std::uint64_t tick) {
  paused_ = false;
  rebase(wall, tick);
}

void ClockPacer::rebase(WallTime wall, std::uint64_t tick) {
  base_wall_ = wall;
  base_tick_ = tick;
}

std::uint64_t ClockPacer::target(WallTime wall, std::uint64_t tick) {
  if (paused_) return tick;
  if (speed_ == kAsFastAsPossible) return tick + kFastStepTicks;
  const std::uint64_t want = base_tick_ + ticks_in(wall - base_wall_, speed_);
  if (want > tick + ticks_in(kMaxLag, speed_)) {
    // Behind by more than the lag allows: go on from where the phone is.
    rebase(wall - kMaxLag, tick);
    return tick + ticks_in(kMaxLag, speed_);
  }
  // The target is not allowed to fall behind the phone's present tick.
  return std::max(want, tick);
}

}  // namespace qmphone::live
