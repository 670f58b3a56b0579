#include "phone/firmware/clock/run_loop.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "phone/firmware/dispatch.h"

namespace phone {

void RunLoop::tell_time() {
  if (now() == told_tick_) return;
  const auto ended = told_tick_;
  told_tick_ = now();
  for (auto& hook : tick_end_hooks_) hook(ended);
  for (auto& hook : time_hooks_) hook(told_tick_);
}

bool RunLoop::step(std::uint64_t limit) {
  tell_time();
  if (dispatch_.run_queued()) return true;
  if (auto t = clock_.take_due()) {
    dispatch_.call(t->callback, {t->record}, "a timer callback", Task::kUi);
    dispatch_.drain_worker();
    return true;
  }
  if (take_outside_events()) {
    quiet_since_ = Clock::WallClock::now();
    patience_spent_ = false;
    return true;
  }
  bool owed = std::any_of(sources_.begin(), sources_.end(), [](const EventSource* s) { return s->owes(); });
  bool peer_quiet = local_peer_ && local_peer_->settled();
  if (!owed) patience_spent_ = false;
  if (!owed || peer_quiet || patience_spent_) return jump_or_pace(limit);
  // Bytes are owed from outside: time waits for them.
  auto wall = Clock::WallClock::now();
  if (!waiting_outside_) {
    waiting_outside_ = true;
    quiet_since_ = wall;
    if (!clock_.paced()) clock_.anchor_to_wall(wall);
  }
  if (wall - quiet_since_ >= patience_) {
    patience_spent_ = true;
    return jump_or_pace(limit);
  }
  auto next = clock_.next_expiry_by(limit);
  std::uint64_t target = next ? *next : limit;
  auto until = quiet_since_ + patience_;
  // An outside peer's time is the wall clock's; the local peer, unsettled,
  // is working in this thread's time and the clock stands still for it.
  bool follow = !local_peer_ || clock_.paced();
  if (!follow) {
    wait_outside(until);
    return true;
  }
  if (target <= now()) return false;  // the run ends here; the bytes are taken in the next
  wait_outside(std::min(until, clock_.wall_time_of(target)));
  clock_.follow_wall(target);
  return true;
}

bool RunLoop::take_outside_events() {
  pollfds_.clear();
  pollfd_ends_.clear();
  for (EventSource* s : sources_) {
    s->append_pollfds(pollfds_);
    pollfd_ends_.push_back(pollfds_.size());
  }
  std::size_t peer_from = pollfds_.size();
  if (local_peer_) local_peer_->append_pollfds(pollfds_);
  // No descriptor, no syscall; due events are taken all the same. Nor when
  // the programs' sockets wait on nothing and the peer holds no connection:
  // that poll could only say so.
  bool worth_polling = peer_from > 0 || (local_peer_ && !local_peer_->idle());
  if (!worth_polling || ::poll(pollfds_.data(), pollfds_.size(), 0) <= 0)
    for (auto& f : pollfds_) f.revents = 0;
  bool any = false;
  if (local_peer_) {
    std::span<const pollfd> peers(pollfds_.data() + peer_from, pollfds_.size() - peer_from);
    bool ready = std::any_of(peers.begin(), peers.end(), [](const pollfd& f) { return f.revents != 0; });
    if (ready) any = local_peer_->pump(peers) || any;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    std::span<const pollfd> mine(pollfds_.data() + from, pollfd_ends_[i] - from);
    any = sources_[i]->take(mine) || any;
    from = pollfd_ends_[i];
  }
  return any;
}

void RunLoop::wait_outside(Clock::WallClock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::WallClock::now());
  if (left.count() <= 0) return;
  // The descriptors of the last take, still current: nothing ran since.
  for (auto& f : pollfds_) f.revents = 0;
  if (pollfds_.empty()) {
    std::this_thread::sleep_until(until);
  } else {
    ::poll(pollfds_.data(), pollfds_.size(), static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
  }
}

bool RunLoop::jump_or_pace(std::uint64_t limit) {
  auto next = clock_.next_expiry_by(limit);
  std::uint64_t target = next ? *next : limit;
  if (!clock_.paced()) {
    clock_.drop_anchor();
    waiting_outside_ = false;
    if (!next) return false;
    clock_.advance_to(*next);
    return true;
  }
  if (target <= now()) return false;
  // Paced: sleep in one poll until the next event or the target's wall time.
  wait_outside(clock_.wall_time_of(target));
  clock_.follow_wall(target);
  return true;
}

void RunLoop::settle() {
  while (step(now())) {
  }
}

void RunLoop::begin_run() {
  // A wait for outside bytes starts its wall-clock anchor afresh in each run.
  waiting_outside_ = false;
  if (clock_.paced()) clock_.anchor_to_wall();
}

void RunLoop::run_for(std::uint64_t ticks) {
  std::uint64_t limit = now() + ticks;
  begin_run();
  while (step(limit)) {
  }
  clock_.advance_to(limit);
  tell_time();
}

bool RunLoop::run_until(const std::function<bool()>& done, std::uint64_t max_ticks) {
  std::uint64_t limit = now() + max_ticks;
  begin_run();
  while (!done()) {
    if (!step(limit)) {
      if (now() >= limit) break;
      clock_.advance_to(limit);
    }
  }
  tell_time();
  return done();
}

}  // namespace phone
