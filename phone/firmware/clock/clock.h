// The phone's clock: the tick counter, the programs' timers, and the means
// of moving time. It answers two questions for the run loop (run_loop.h,
// which holds the rule): what is due now, and how far time may move when
// nothing is.
//
// Time never moves while anything is runnable. When nothing is, it jumps to
// the next timer's expiry (or the run's limit), unless something outside
// the phone still owes bytes: then it follows the wall clock instead, one
// real millisecond a virtual millisecond.
// With pacing on (--realtime) every move follows the wall clock.
//
// Not here: what is runnable (phone/firmware/dispatch.h), the sockets' and peers'
// readiness (the run loop polls them).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "phone/firmware/clock/timers.h"

namespace phone {

class Clock {
 public:
  using WallClock = std::chrono::steady_clock;

  std::uint64_t now() const { return now_; }
  const std::uint64_t* source() const { return &now_; }

  TimerQueue& timers() { return timers_; }
  const TimerQueue& timers() const { return timers_; }

  // TimerStart: a timer fires no earlier than the next tick, as a hardware
  // timer would, so a 0-tick timer cannot hold time still.
  void start_timer(std::uint32_t record, std::int64_t ticks, std::uint32_t callback, int owner);
  // The earliest timer due now, taken off the queue.
  std::optional<TimerQueue::Armed> take_due() { return timers_.pop_due(now_); }
  // The next timer's tick when it is at or before limit.
  std::optional<std::uint64_t> next_expiry_by(std::uint64_t limit) const;
  // Moves time forward to tick (never back).
  void advance_to(std::uint64_t tick) {
    if (tick > now_) now_ = tick;
  }

  // ---- following the wall clock
  // Ticks follow the wall clock from this instant: now() is the tick of the
  // anchor, and each real microsecond after it is 13/60000 of a tick.
  void anchor_to_wall(WallClock::time_point at = WallClock::now());
  bool anchored() const { return anchored_; }
  void drop_anchor() { anchored_ = false; }
  // When tick comes on the wall clock, from the anchor.
  WallClock::time_point wall_time_of(std::uint64_t tick) const;
  // Moves time to where the wall clock stands, but not past cap.
  void follow_wall(std::uint64_t cap, WallClock::time_point at = WallClock::now());

  // Pacing for people watching (--realtime): every move follows the wall clock.
  void set_paced(bool on) { paced_ = on; }
  bool paced() const { return paced_; }

 private:
  std::uint64_t now_ = 0;
  TimerQueue timers_;
  bool paced_ = false;
  bool anchored_ = false;
  WallClock::time_point anchor_wall_;
  std::uint64_t anchor_tick_ = 0;
};

}  // namespace phone
