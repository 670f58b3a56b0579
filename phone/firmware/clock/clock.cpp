/*
 * Arms timers against the tick counter and converts between ticks and wall time. Conversions count
 * from the anchor, a wall instant paired with a tick, so anchor_to_wall must come before
 * wall_time_of or follow_wall.
 */
#include "phone/firmware/clock/clock.h"

#include <algorithm>

#include "platform/ticks.h"

namespace phone {

void Clock::start_timer(std::uint32_t record, std::int64_t ticks, std::uint32_t callback, int owner) {
  // No earlier than the next tick, so time always moves on.
  std::uint64_t delay = ticks < 1 ? 1 : static_cast<std::uint64_t>(ticks);
  // With now_ at 100, a delay of 0 or -5 expires at 101.
  timers_.start(record, now_ + delay, callback, owner);
}

std::optional<std::uint64_t> Clock::next_expiry_by(std::uint64_t limit) const {
  auto next = timers_.next_expiry();
  if (next && *next <= limit) return next;
  return std::nullopt;
}

void Clock::anchor_to_wall(WallClock::time_point at) {
  anchored_ = true;
  anchor_wall_ = at;
  anchor_tick_ = now_;
}

Clock::WallClock::time_point Clock::wall_time_of(std::uint64_t tick) const {
  if (tick <= anchor_tick_) return anchor_wall_;
  return anchor_wall_ + std::chrono::microseconds(ticks::to_microseconds(tick - anchor_tick_));
}

void Clock::follow_wall(std::uint64_t cap, WallClock::time_point at) {
  if (at <= anchor_wall_) return;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - anchor_wall_).count();
  // Elapsed time is measured from the fixed anchor, so rounding does not add up over repeated
  // calls.
  advance_to(std::min(cap, anchor_tick_ + ticks::from_microseconds(static_cast<std::uint64_t>(us))));
}

}  // namespace phone
