#include "phone/machine/runaway_watchdog.h"

namespace phone {

RunawayWatchdog::RunawayWatchdog(std::function<void()> stop) : stop_(std::move(stop)), thread_([this] { run(); }) {}

RunawayWatchdog::~RunawayWatchdog() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

void RunawayWatchdog::arm(std::chrono::microseconds limit) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + limit;
    armed_ = true;
    fired_ = false;
    // The thread wakes at wake_at_ anyway and then waits for this deadline;
    // only a deadline before that needs a wake-up (a syscall and a switch).
    wake = deadline_ < wake_at_;
    if (wake) wake_at_ = deadline_;
    period_ = limit;
  }
  if (wake) changed_.notify_one();
}

bool RunawayWatchdog::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  return fired_;
}

void RunawayWatchdog::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    changed_.wait_until(lock, wake_at_);
    if (quit_) break;
    auto now = std::chrono::steady_clock::now();
    if (armed_ && now >= deadline_) {
      // Under the lock, so disarm() cannot return while the stop is on its way.
      stop_();
      fired_ = true;
      armed_ = false;
    }
    if (now < wake_at_) continue;  // woken early: the wake time still stands
    // Idle, it looks again one period later, which costs nothing measurable.
    wake_at_ = armed_ ? deadline_ : now + period_;
  }
}

}  // namespace phone
