#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/qmservice/connection.h"
#include "tools/qmservice/listener.h"
#include "tools/qmservice/socket_io.h"
#include "tools/qmservice/waiting.h"

namespace qmservice {

class FaultPlan;
class HttpLayer;
class RequestLog;
struct Exchange;

struct ConnectionLimits {
  // How long a connection may take to deliver its request head, and how
  // long a write of the answer may wait for the client.
  std::chrono::milliseconds idle_timeout{10'000};
  std::size_t max_connections = 4096;         // then a newcomer takes the place of the one idle longest
  std::size_t max_request_bytes = 64 * 1024;  // a longer head is refused with 413
};

// The public side of the peer: one event loop over the listening socket on
// 127.0.0.1 and every connection, with the fault plan as state in that
// loop. Owning the sockets here is what lets the peer refuse, stall,
// dribble and reset. Idle connections cost a buffer and an epoll entry;
// when the peer is full (at max_connections, or out of descriptors), the
// one idle longest is closed to take a newcomer.
//
// It never blocks and never starts a thread: whoever owns it polls its
// descriptors and calls pump(). Not thread-safe.
class FrontDoor {
 public:
  using LineSink = std::function<void(const Exchange&)>;

  FrontDoor(ConnectionLimits limits, FaultPlan& faults, RequestLog& log, HttpLayer& http, LineSink on_exchange);
  ~FrontDoor();
  FrontDoor(const FrontDoor&) = delete;
  FrontDoor& operator=(const FrontDoor&) = delete;

  // Binds 127.0.0.1:port and returns the bound port. Throws
  // std::system_error when it cannot.
  std::uint16_t open(std::uint16_t port, Waiting waiting = Waiting::Epoll);
  // Closes the port and every connection, stalled ones included.
  void close();
  bool is_open() const { return open_; }
  std::uint16_t port() const { return listener_.port(); }

  // Takes effect at once; false if the port could not be held or listened
  // on again.
  bool set_listening(bool listening);

  // The descriptors to poll. Epoll: the one epoll over the listener, the
  // connections, the deadline timer and the wake flag, for POLLIN. Poll:
  // each of those, with the events it waits for.
  void append_pollfds(std::vector<pollfd>& out) const;
  // Does what is ready now, without blocking; true when it did anything.
  // `polled` is what a poll made of the entries the last append_pollfds
  // gave; without it (or when it is not that) the door looks for itself.
  bool pump(std::span<const pollfd> polled = {});
  // True when it will send nothing more until it receives bytes: every
  // connection waits for a request or is stalling by plan.
  bool settled() const { return writing_ == 0 && !more_ready_; }
  // Wakes a poll on the descriptor from another thread.
  void wake() { wake_.raise(); }

  // The time its connections' deadlines are kept in: the wall clock
  // unless given (a peer stepped by the phone keeps the phone's time, so
  // that a debugger's pause is no idle time). With a clock of its own the
  // door arms no timer: whoever steps it pumps it by next_deadline().
  void set_clock(std::function<Clock::time_point()> now) { clock_ = std::move(now); }
  std::optional<Clock::time_point> next_deadline() const;
  // In a forked copy that goes on alone, while no connection is open: the
  // descriptors only this process must see (the wake flag, the timer, the
  // epoll) are made anew, and connections waiting on the shared listening
  // socket, made by the process forked from, are closed. False when
  // connections are open, or a descriptor could not be made.
  bool renew_after_fork();

  std::size_t open_connections() const { return connections_.size(); }
  std::uint64_t bytes_received() const { return bytes_received_; }
  std::uint64_t connections_accepted() const { return accepted_; }

 private:
  bool pump_epoll();
  bool pump_polled(std::span<const pollfd> polled);
  bool matches_last_append(std::span<const pollfd> polled) const;
  void on_ready(void* tag, unsigned events);
  void take_timer();
  void accept_ready();
  // Connections not yet finished.
  std::size_t held() const { return connections_.size() - finished_.size(); }
  bool newcomer_waiting() const;
  // Closes the connection that has waited longest for its request, to take
  // a newcomer when the peer is full; false when every one is busy.
  bool close_longest_idle();
  void on_event(Connection& connection, unsigned events);
  void on_head(Connection& connection);
  void on_too_large(Connection& connection);
  void on_gone(Connection& connection);
  void start_writing(Connection& connection);
  void write(Connection& connection);
  void watch(Connection& connection, unsigned events);
  void set_deadline(Connection& connection);
  void clear_deadline(Connection& connection);
  void expire_deadlines();
  void arm_timer();
  void finish(Connection& connection);
  void reap();
  void update_listener_watch();
  void report(const Request& request, std::optional<int> status, std::size_t bytes, Fault fault);
  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
  // With a clock of its own: drops the connections whose deadline has come.
  bool expire_by_clock();

  const ConnectionLimits limits_;
  FaultPlan& faults_;
  RequestLog& log_;
  HttpLayer& http_;
  LineSink on_exchange_;
  std::function<Clock::time_point()> clock_;

  Waiting waiting_ = Waiting::Epoll;
  bool open_ = false;
  // Poll: the tag of each entry the last append_pollfds gave, until a
  // pump or a change of connections makes them stale.
  mutable std::vector<void*> polled_tags_;
  mutable std::vector<int> polled_fds_;
  mutable bool polled_current_ = false;
  bool listener_was_ready_ = false;  // Poll: in the pump before this one
  Listener listener_;
  Fd epoll_;
  Fd timer_;
  WakeFlag wake_;
  bool want_listening_ = true;
  int watched_listener_ = -1;   // the listener descriptor in the epoll, or -1
  bool accept_paused_ = false;  // out of descriptors: wait for one to close
  std::list<Connection> connections_;
  std::list<Connection*> deadlines_;  // soonest first: every deadline is now + a constant
  std::vector<Connection*> finished_;
  std::optional<Clock::time_point> timer_armed_;
  std::size_t writing_ = 0;
  bool more_ready_ = false;
  std::uint64_t bytes_received_ = 0;
  std::uint64_t accepted_ = 0;
};

}  // namespace qmservice
