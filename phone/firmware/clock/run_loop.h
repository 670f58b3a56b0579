// The run loop: the rule for moving time. It runs what is runnable
// (the dispatcher's queues, then due timers, then the outside sources and
// the local peer), and when nothing is, it moves the clock.
//
// Time moves only when nothing is runnable and no timer is due. Then:
//  - it jumps to the next timer (or the run's limit) when nothing outside
//    owes the phone bytes, or when what owes them is the local peer and
//    the peer is settled (it sends nothing until it receives): a run with
//    the local peer is a pure function of its inputs;
//  - while a socket waits for anyone else, it follows the wall clock, one
//    real millisecond a virtual millisecond, until bytes come or the
//    patience has passed without any; then it may jump again;
//  - with pacing on (Clock::set_paced), every move follows the wall clock
//    and the thread sleeps in one poll until the next event.
// A phone that stays runnable moves its clock by itself: one tick past
// kBusyDeliveries at one tick without a pause, and one per as many more
// (clock.h); after each such move the timers due and the outside events
// take their turn. A stop request (phone/machine/stop_request.h) ends every
// run at once, where it is.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "phone/firmware/clock/clock.h"
#include "phone/firmware/event_source.h"
#include "phone/firmware/local_peer.h"

namespace phone {

class Dispatcher;
class EventLog;

class RunLoop {
 public:
  // The log learns where the stretches of work end (event_log.h).
  RunLoop(Clock& clock, Dispatcher& dispatch, EventLog& log) : clock_(clock), dispatch_(dispatch), log_(log) {}

  void run_for(std::uint64_t ticks);
  // Runs until done() holds or max_ticks have passed; returns done().
  bool run_until(const std::function<bool()>& done, std::uint64_t max_ticks);
  // Runs all that is runnable without moving time.
  void settle();

  static constexpr std::chrono::milliseconds kDefaultPatience{2000};
  void set_patience(std::chrono::milliseconds wall) { patience_ = wall; }
  std::chrono::milliseconds patience() const { return patience_; }
  // The peer stepped in this thread, polled with the sources (not owned;
  // nullptr for none). Its pump runs whenever its descriptors are ready.
  void set_local_peer(LocalPeer* peer) { local_peer_ = peer; }
  void add_event_source(EventSource* source) { sources_.push_back(source); }
  // Observers of the clock, told the new tick once it has moved on, between
  // steps (no program code runs then).
  void add_time_hook(std::function<void(std::uint64_t)> hook) { time_hooks_.push_back(std::move(hook)); }
  // Observers of a tick's end, told the tick whose work is all done once
  // the clock has left it, before anything of the new tick (the time hooks
  // included) runs: what the screen shows then is that tick's picture.
  void add_tick_end_hook(std::function<void(std::uint64_t)> hook) { tick_end_hooks_.push_back(std::move(hook)); }

 private:
  std::uint64_t now() const { return clock_.now(); }
  void begin_run();
  bool step(std::uint64_t limit);
  // One poll (without waiting) over the sources and the local peer; true
  // when any of them did something.
  bool take_outside_events();
  // Waits in one poll, at most until `until` on the wall clock.
  void wait_outside(Clock::WallClock::time_point until);
  bool jump_or_pace(std::uint64_t limit);
  // The next timer's tick, or the local peer's deadline if sooner, when at
  // or before limit.
  std::optional<std::uint64_t> next_event_by(std::uint64_t limit) const;
  // The busy phone's own move of one tick; false while paced and the wall
  // clock is not there yet.
  bool move_while_busy();
  void tell_time();
  // The phone had nothing to run, or its clock moved by a timer or the
  // wall clock: the count of deliveries restarts, the log's repeats of
  // the stretch are shown, and a busy stretch says that it ended (at tick).
  void end_stretch(std::uint64_t at);

  Clock& clock_;
  Dispatcher& dispatch_;
  EventLog& log_;
  std::vector<EventSource*> sources_;
  LocalPeer* local_peer_ = nullptr;
  std::vector<pollfd> pollfds_;
  std::vector<std::size_t> pollfd_ends_;  // where each source's descriptors end
  std::chrono::milliseconds patience_ = kDefaultPatience;
  // A wait for outside bytes in progress: since when, and whether patience ran out.
  bool waiting_outside_ = false;
  bool patience_spent_ = false;
  Clock::WallClock::time_point quiet_since_;
  std::vector<std::function<void(std::uint64_t)>> time_hooks_;
  std::vector<std::function<void(std::uint64_t)>> tick_end_hooks_;
  std::uint64_t told_tick_ = 0;
  // Deliveries when the clock last moved, and the busy phone's moves.
  std::uint64_t deliveries_at_move_ = 0;
  bool busy_move_ = false;        // the last move was the busy phone's own
  bool turn_after_move_ = false;  // timers and outside events go first after it
  std::uint64_t busy_since_ = 0;  // the tick the busy stretch began at
};

}  // namespace phone
