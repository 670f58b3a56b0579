#include "phone/firmware/clock/run_loop.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include "phone/firmware/dispatch.h"
#include "phone/firmware/event_log.h"
#include "phone/machine/stop_request.h"
#include "platform/ticks.h"

namespace phone {

void RunLoop::tell_time() {
  if (now() == told_tick_) return;
  const std::uint64_t ended = told_tick_;
  told_tick_ = now();
  // Any other move ends the stretch of work, as being idle does.
  if (!std::exchange(busy_move_, false)) end_stretch(ended);
  deliveries_at_move_ = dispatch_.deliveries();
  for (auto& hook : tick_end_hooks_) hook(ended);
  for (auto& hook : time_hooks_) hook(told_tick_);
}

void RunLoop::end_stretch(std::uint64_t at) {
  deliveries_at_move_ = dispatch_.deliveries();
  const bool was_busy = log_.busy();
  log_.close_stretch();
  if (!was_busy) return;
  char text[96];
  std::snprintf(text, sizeof text, "the phone is idle again, after %.3f s busy",
                static_cast<double>(ticks::to_milliseconds(at - busy_since_)) / 1000);
  log_.add_at(at, "busy", text);
}

bool RunLoop::move_while_busy() {
  const std::uint64_t from = now();
  if (clock_.paced()) {
    clock_.follow_wall(from + 1);
    if (now() == from) return false;
  } else {
    clock_.drop_anchor();
    waiting_outside_ = false;
    clock_.advance_to(from + 1);
  }
  if (!log_.busy()) {
    busy_since_ = from;
    log_.add_at(from, "busy",
                "the phone stays busy (" + std::to_string(kBusyDeliveries) +
                    " messages and worker calls at one tick): its clock moves on by one tick per " +
                    std::to_string(kBusyDeliveries) + " more");
    log_.set_busy();
  }
  busy_move_ = true;
  turn_after_move_ = true;
  return true;
}

bool RunLoop::step(std::uint64_t limit) {
  tell_time();
  if (stop_requested()) return false;
  if (turn_after_move_) {
    if (auto t = clock_.take_due()) {
      dispatch_.call(t->callback, {t->record}, "a timer callback", Task::kUi);
      dispatch_.drain_worker();
      return true;
    }
    turn_after_move_ = false;
    if (take_outside_events()) {
      quiet_since_ = Clock::WallClock::now();
      patience_spent_ = false;
      return true;
    }
  }
  if (dispatch_.deliveries() - deliveries_at_move_ >= kBusyDeliveries && dispatch_.runnable()) {
    if (now() >= limit) return false;  // the run ends here, busy
    if (move_while_busy()) return true;
  }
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
  // Nothing to run: the stretch of work ends here, and with it the count.
  end_stretch(now());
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
  auto next = next_event_by(limit);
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
    auto deadline = local_peer_->next_deadline();
    if (ready || (deadline && *deadline <= now())) any = local_peer_->pump(peers) || any;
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
  if (left.count() <= 0 || stop_requested()) return;
  // The descriptors of the last take, still current: nothing ran since;
  // with the stop request's, so that a stop ends the wait.
  for (auto& f : pollfds_) f.revents = 0;
  pollfds_.push_back({stop_descriptor(), POLLIN, 0});
  ::poll(pollfds_.data(), pollfds_.size(), static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
  pollfds_.pop_back();
}

std::optional<std::uint64_t> RunLoop::next_event_by(std::uint64_t limit) const {
  auto next = clock_.next_expiry_by(limit);
  // The local peer's deadline in the phone's time is an event of its own.
  auto deadline = local_peer_ ? local_peer_->next_deadline() : std::nullopt;
  if (deadline && *deadline <= limit && (!next || *deadline < *next)) next = std::max(*deadline, now());
  return next;
}

bool RunLoop::jump_or_pace(std::uint64_t limit) {
  auto next = next_event_by(limit);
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
  if (stop_requested()) return;  // time stays where the stop found it
  clock_.advance_to(limit);
  tell_time();
}

bool RunLoop::run_until(const std::function<bool()>& done, std::uint64_t max_ticks) {
  std::uint64_t limit = now() + max_ticks;
  begin_run();
  while (!done()) {
    if (!step(limit)) {
      if (now() >= limit || stop_requested()) break;
      clock_.advance_to(limit);
    }
  }
  tell_time();
  return done();
}

}  // namespace phone
