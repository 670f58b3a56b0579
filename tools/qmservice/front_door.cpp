#include "tools/qmservice/front_door.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "tools/qmservice/fault_plan.h"
#include "tools/qmservice/http_layer.h"
#include "tools/qmservice/request_line.h"
#include "tools/qmservice/request_log.h"

namespace qmservice {
namespace {

// Tags of the epoll entries that are not connections.
char listener_tag, timer_tag, wake_tag;

constexpr std::size_t kEventsPerWait = 256;
constexpr int kAcceptsPerTurn = 64;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

constexpr std::string_view kTooLarge =
    "HTTP/1.0 413 Request Entity Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

void epoll_set(int epoll, int op, int fd, unsigned events, void* tag) {
  if (epoll < 0) return;  // waiting by poll: nothing to register
  epoll_event event{};
  event.events = events;
  event.data.ptr = tag;
  ::epoll_ctl(epoll, op, fd, &event);
}

}  // namespace

FrontDoor::FrontDoor(ConnectionLimits limits, FaultPlan& faults, RequestLog& log, HttpLayer& http,
                     LineSink on_exchange)
    : limits_(limits), faults_(faults), log_(log), http_(http), on_exchange_(std::move(on_exchange)) {}

FrontDoor::~FrontDoor() { close(); }

std::uint16_t FrontDoor::open(std::uint16_t port, Waiting waiting) {
  if (is_open()) return listener_.port();
  Fd epoll(waiting == Waiting::Epoll ? ::epoll_create1(EPOLL_CLOEXEC) : -1);
  if (waiting == Waiting::Epoll && !epoll) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer) throw std::system_error(errno, std::generic_category(), "timerfd_create");
  listener_.open(port);
  if (!want_listening_ && !listener_.refuse()) {
    listener_.close();
    throw std::system_error(EADDRINUSE, std::generic_category(), "holding the refused port");
  }
  waiting_ = waiting;
  open_ = true;
  polled_current_ = false;
  listener_was_ready_ = false;
  epoll_ = std::move(epoll);
  timer_ = std::move(timer);
  epoll_set(epoll_.get(), EPOLL_CTL_ADD, timer_.get(), EPOLLIN, &timer_tag);
  epoll_set(epoll_.get(), EPOLL_CTL_ADD, wake_.fd(), EPOLLIN, &wake_tag);
  watched_listener_ = -1;
  timer_armed_.reset();
  update_listener_watch();
  return listener_.port();
}

void FrontDoor::close() {
  for (Connection& connection : connections_) connection.drop();
  connections_.clear();
  deadlines_.clear();
  finished_.clear();
  writing_ = 0;
  more_ready_ = false;
  listener_.close();
  watched_listener_ = -1;
  timer_.reset();
  epoll_.reset();
  open_ = false;
  polled_current_ = false;
}

bool FrontDoor::set_listening(bool listening) {
  want_listening_ = listening;
  if (!is_open()) return true;
  const bool ok = listening ? listener_.resume() : listener_.refuse();
  // refuse() puts a new descriptor in place; the old one left the epoll as
  // it closed.
  if (listener_.fd() != watched_listener_) watched_listener_ = -1;
  update_listener_watch();
  polled_current_ = false;
  return ok;
}

void FrontDoor::append_pollfds(std::vector<pollfd>& out) const {
  if (!open_) return;
  if (waiting_ == Waiting::Epoll) {
    out.push_back({epoll_.get(), POLLIN, 0});
    return;
  }
  polled_tags_.clear();
  polled_fds_.clear();
  const auto add = [&](int fd, unsigned events, void* tag) {
    out.push_back({fd, static_cast<short>(events), 0});
    polled_fds_.push_back(fd);
    polled_tags_.push_back(tag);
  };
  // An unarmed timer never fires; it is polled only while armed.
  if (timer_armed_) add(timer_.get(), POLLIN, &timer_tag);
  add(wake_.fd(), POLLIN, &wake_tag);
  if (watched_listener_ >= 0) add(watched_listener_, POLLIN, &listener_tag);
  // The epoll events asked for are poll's of the same values.
  for (const Connection& connection : connections_)
    if (connection.watching != 0) add(connection.fd(), connection.watching, const_cast<Connection*>(&connection));
  polled_current_ = true;
}

bool FrontDoor::pump(std::span<const pollfd> polled) {
  if (!open_) return false;
  if (expire_by_clock()) {
    // What the caller polled may name connections that are gone.
    pump(std::span<const pollfd>{});
    return true;
  }
  if (waiting_ == Waiting::Epoll) return pump_epoll();
  if (matches_last_append(polled)) return pump_polled(polled);
  std::vector<pollfd> fds;
  append_pollfds(fds);
  if (::poll(fds.data(), fds.size(), 0) <= 0) {
    polled_current_ = false;
    listener_was_ready_ = false;
    return false;
  }
  return pump_polled(fds);
}

bool FrontDoor::matches_last_append(std::span<const pollfd> polled) const {
  if (!polled_current_ || polled.size() != polled_fds_.size()) return false;
  for (std::size_t i = 0; i < polled.size(); ++i)
    if (polled[i].fd != polled_fds_[i]) return false;
  return true;
}

bool FrontDoor::pump_polled(std::span<const pollfd> polled) {
  // The tags go stale as the entries are handled: connections come and go.
  std::vector<void*> tags = std::move(polled_tags_);
  polled_tags_.clear();
  polled_current_ = false;
  bool did = false;
  bool listener_ready = false;
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].revents == 0) continue;
    did = true;
    listener_ready = listener_ready || tags[i] == &listener_tag;
    on_ready(tags[i], static_cast<unsigned short>(polled[i].revents));
  }
  listener_was_ready_ = listener_ready;
  reap();
  arm_timer();
  return did;
}

void FrontDoor::on_ready(void* tag, unsigned events) {
  if (tag == &listener_tag) {
    accept_ready();
  } else if (tag == &timer_tag) {
    take_timer();
  } else if (tag == &wake_tag) {
    wake_.lower();
  } else {
    on_event(*static_cast<Connection*>(tag), events);
  }
}

void FrontDoor::take_timer() {
  std::uint64_t expirations = 0;
  [[maybe_unused]] const auto r = ::read(timer_.get(), &expirations, sizeof expirations);
  timer_armed_.reset();
  accept_paused_ = false;
  expire_deadlines();
  update_listener_watch();
}

bool FrontDoor::pump_epoll() {
  bool did = false;
  std::array<epoll_event, kEventsPerWait> events;
  int n = 0;
  // Bounded, so that a flood of clients cannot keep one pump from returning.
  for (int round = 0; round < 4; ++round) {
    n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), 0);
    if (n <= 0) break;
    did = true;
    for (int i = 0; i < n; ++i) on_ready(events[i].data.ptr, events[i].events);
    reap();
    if (n < static_cast<int>(events.size())) break;
  }
  more_ready_ = n == static_cast<int>(events.size());
  arm_timer();
  return did;
}

void FrontDoor::accept_ready() {
  // Accepting until EAGAIN costs a call that fails. Waiting by poll, the
  // phone's one client connects once a cycle: one accept each time the
  // listener is ready, and the loop only when it was ready the pump before
  // too, as when clients queue up.
  const int most = waiting_ == Waiting::Poll && !listener_was_ready_ ? 1 : kAcceptsPerTurn;
  for (int i = 0; i < most; ++i) {
    if (held() >= limits_.max_connections) {
      if (!newcomer_waiting()) break;
      if (!close_longest_idle()) {
        // Every connection is busy: wait until one ends.
        accept_paused_ = true;
        break;
      }
    }
    Fd client(::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: an idle connection gives one back, else stop
        // watching until one closes or a while passes.
        if (newcomer_waiting() && close_longest_idle()) continue;
        accept_paused_ = true;
        const itimerspec retry{{0, 0}, {0, std::chrono::nanoseconds(kAcceptRetry).count()}};
        ::timerfd_settime(timer_.get(), 0, &retry, nullptr);
        timer_armed_ = Clock::now() + kAcceptRetry;
      }
      break;
    }
    Connection& connection = connections_.emplace_back(std::move(client));
    connection.self = std::prev(connections_.end());
    ++accepted_;
    watch(connection, EPOLLIN);
    set_deadline(connection);
  }
  update_listener_watch();
}

bool FrontDoor::newcomer_waiting() const {
  pollfd p{listener_.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool FrontDoor::close_longest_idle() {
  // Every deadline is its connection's last activity plus one constant, so
  // the first reader in the list has waited longest for its request.
  // Writers are passed over; stalled connections hold no deadline.
  for (Connection* connection : deadlines_) {
    if (connection->stage() != Connection::Stage::Reading) continue;
    on_gone(*connection);
    return true;
  }
  return false;
}

void FrontDoor::on_event(Connection& connection, unsigned events) {
  switch (connection.stage()) {
    case Connection::Stage::Reading: {
      // Measured first, because the handlers below move the buffer out.
      const std::size_t before = connection.received().size();
      const Connection::Progress progress = connection.receive(limits_.max_request_bytes);
      bytes_received_ += connection.received().size() - before;
      switch (progress) {
        case Connection::Progress::Waiting: return;
        case Connection::Progress::Head: return on_head(connection);
        case Connection::Progress::TooLarge: return on_too_large(connection);
        case Connection::Progress::Gone: return on_gone(connection);
      }
      return;
    }
    case Connection::Stage::Stalled:
      if (connection.discard() == Connection::Progress::Gone) {
        connection.drop();
        finish(connection);
      }
      return;
    case Connection::Stage::Writing:
      if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) write(connection);
      return;
    case Connection::Stage::Closed:
      return;
  }
}

void FrontDoor::on_head(Connection& connection) {
  const bool nothing_after_head = connection.head_end() == connection.received().size();
  Request request = parse_request(connection.take_received(), true);
  if (nothing_after_head && request.header("Transfer-Encoding").empty() &&
      (request.header("Content-Length").empty() || request.header("Content-Length") == "0"))
    connection.set_request_read_whole();
  const Fault fault = faults_.take_connection_fault();
  if (fault == Fault::Stall) {
    report(request, std::nullopt, 0, fault);
    log_.record(std::move(request));
    clear_deadline(connection);
    connection.stall();
    return;
  }
  Answer answer = http_.answer(request);
  std::string bytes = std::move(answer.bytes);
  if (fault == Fault::ResetMidAnswer) bytes.resize(bytes.size() / 2);
  report(request, answer.status, bytes.size(), fault != Fault::None ? fault : answer.fault);
  // Kept before a byte of the answer goes out.
  log_.record(std::move(request));
  connection.answer(std::move(bytes), fault == Fault::Dribble ? 1 : 0, fault == Fault::ResetMidAnswer);
  start_writing(connection);
}

void FrontDoor::on_too_large(Connection& connection) {
  Request request = parse_request(connection.take_received(), false);
  report(request, 413, kTooLarge.size(), Fault::None);
  log_.record(std::move(request));
  connection.answer(std::string(kTooLarge), 0, false);
  start_writing(connection);
}

void FrontDoor::on_gone(Connection& connection) {
  // Closed, reset or timed out before the head ended: what came is kept.
  if (!connection.received().empty()) {
    Request request = parse_request(connection.take_received(), false);
    report(request, std::nullopt, 0, Fault::None);
    log_.record(std::move(request));
  }
  connection.drop();
  finish(connection);
}

// Writes at once instead of waiting for EPOLLOUT, so the connection may already be finished when
// this returns.
void FrontDoor::start_writing(Connection& connection) {
  connection.writer = true;
  ++writing_;
  set_deadline(connection);
  write(connection);
}

void FrontDoor::write(Connection& connection) {
  switch (connection.send_some()) {
    case Connection::Send::Waiting:
      watch(connection, EPOLLOUT);
      // The timeout starts afresh after each write, so a long dribble is not cut off while it
      // moves.
      set_deadline(connection);
      return;
    case Connection::Send::Sent:
    case Connection::Send::Failed:
      // After Sent the connection has closed itself; after Failed this closes it without the
      // planned ending.
      connection.drop();
      finish(connection);
      return;
  }
}

void FrontDoor::watch(Connection& connection, unsigned events) {
  if (connection.watching == events) return;
  epoll_set(epoll_.get(), connection.watching == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection.fd(), events,
            &connection);
  connection.watching = events;
}

void FrontDoor::set_deadline(Connection& connection) {
  connection.deadline = now() + limits_.idle_timeout;
  if (connection.has_deadline) {
    deadlines_.splice(deadlines_.end(), deadlines_, connection.deadline_slot);
  } else {
    connection.deadline_slot = deadlines_.insert(deadlines_.end(), &connection);
    connection.has_deadline = true;
  }
}

void FrontDoor::clear_deadline(Connection& connection) {
  if (!connection.has_deadline) return;
  deadlines_.erase(connection.deadline_slot);
  connection.has_deadline = false;
}

bool FrontDoor::expire_by_clock() {
  if (!clock_ || deadlines_.empty() || deadlines_.front()->deadline > clock_()) return false;
  expire_deadlines();
  reap();
  polled_current_ = false;
  return true;
}

std::optional<Clock::time_point> FrontDoor::next_deadline() const {
  if (!clock_ || deadlines_.empty()) return std::nullopt;
  return deadlines_.front()->deadline;
}

bool FrontDoor::renew_after_fork() {
  if (!open_ || !connections_.empty()) return false;
  try {
    wake_ = WakeFlag();
  } catch (const std::system_error&) {
    return false;
  }
  Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer) return false;
  timer_ = std::move(timer);
  timer_armed_.reset();
  accept_paused_ = false;
  if (waiting_ == Waiting::Epoll) {
    Fd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) return false;
    epoll_ = std::move(epoll);
    epoll_set(epoll_.get(), EPOLL_CTL_ADD, timer_.get(), EPOLLIN, &timer_tag);
    epoll_set(epoll_.get(), EPOLL_CTL_ADD, wake_.fd(), EPOLLIN, &wake_tag);
    watched_listener_ = -1;
    update_listener_watch();
  }
  if (listener_.listening())
    while (Fd(::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC))) {
    }
  polled_current_ = false;
  listener_was_ready_ = false;
  return true;
}

void FrontDoor::expire_deadlines() {
  const auto now = this->now();
  while (!deadlines_.empty() && deadlines_.front()->deadline <= now) {
    Connection& connection = *deadlines_.front();
    if (connection.stage() == Connection::Stage::Reading) {
      on_gone(connection);
    } else {
      connection.drop();
      finish(connection);
    }
  }
}

void FrontDoor::arm_timer() {
  if (deadlines_.empty() || !timer_ || clock_) return;
  const Clock::time_point soonest = deadlines_.front()->deadline;
  // An earlier arming still fires and re-arms; only a later one is moved.
  if (timer_armed_ && *timer_armed_ <= soonest) return;
  const auto left = std::max(soonest - Clock::now(), Clock::duration(std::chrono::microseconds(1)));
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  const itimerspec when{{0, 0}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
  ::timerfd_settime(timer_.get(), 0, &when, nullptr);
  timer_armed_ = soonest;
}

// Call once per connection, after it is closed or dropped: a second call would make reap erase the
// same node twice.
void FrontDoor::finish(Connection& connection) {
  clear_deadline(connection);
  if (connection.writer) {
    connection.writer = false;
    --writing_;
  }
  finished_.push_back(&connection);
}

void FrontDoor::reap() {
  if (finished_.empty()) return;
  for (Connection* connection : finished_) connections_.erase(connection->self);
  finished_.clear();
  // A freed connection gives back its descriptor, so accepting can resume before the retry timer
  // fires.
  accept_paused_ = false;
  update_listener_watch();
}

void FrontDoor::update_listener_watch() {
  if (!open_) return;
  // Also when full: a newcomer is taken in place of an idle connection.
  const bool want = listener_.listening() && !accept_paused_;
  const int fd = want ? listener_.fd() : -1;
  if (fd == watched_listener_) return;
  if (watched_listener_ >= 0) epoll_set(epoll_.get(), EPOLL_CTL_DEL, watched_listener_, 0, &listener_tag);
  if (fd >= 0) epoll_set(epoll_.get(), EPOLL_CTL_ADD, fd, EPOLLIN, &listener_tag);
  watched_listener_ = fd;
}

// Callers report before log_.record, which takes the request by move.
void FrontDoor::report(const Request& request, std::optional<int> status, std::size_t bytes, Fault fault) {
  if (on_exchange_) on_exchange_(Exchange{std::chrono::system_clock::now(), request, status, bytes, fault});
}

}  // namespace qmservice
