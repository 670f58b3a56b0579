/*
 * Wraps one FrontDoor event loop in a mutex so that either a thread of its own or the caller can
 * drive it. start() opens the port and launches a thread that polls and pumps; open() only opens
 * it, and the caller, or wait_until() while it waits, does the same work. Calls on the front door
 * hold the mutex, while the members for accounts and the request log go straight to those objects.
 * The blocking polls run outside the lock, so that other members can get in meanwhile and wake the
 * loop.
 */
#include "tools/qmservice/service_peer.h"

#include <poll.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tools/qmservice/fault_plan.h"
#include "tools/qmservice/front_door.h"
#include "tools/qmservice/http_layer.h"
#include "tools/qmservice/request_line.h"

namespace qmservice {

// Declaration order matters: front is built from faults, log and http, and its callback reads
// line_sink, so all of them come before it and are destroyed after it.
struct ServicePeer::Parts {
  explicit Parts(PeerOptions options)
      : log(options.request_log_capacity),
        http(accounts, faults),
        line_sink(std::move(options.request_line)),
        front(ConnectionLimits{options.idle_timeout, options.max_connections == 0 ? 1 : options.max_connections,
                               options.max_request_bytes},
              faults, log, http, [this](const Exchange& exchange) {
                // Runs inside a call on the front door, thus with the mutex held: a sink must not
                // call a member of the peer that locks.
                if (line_sink) line_sink(format_request_line(exchange));
              }) {}

  AccountBook accounts;
  FaultPlan faults;
  RequestLog log;
  HttpLayer http;
  std::function<void(const std::string&)> line_sink;

  // The loop and everything it touches, whichever thread runs it.
  mutable std::mutex mutex;
  // Signalled after a pump that did something and after stop() has closed the port; wait_until()
  // sleeps on it when a thread runs the loop.
  std::condition_variable changed;
  FrontDoor front;
  std::thread thread;
  bool stopping = false;
};

ServicePeer::ServicePeer(PeerOptions options) : parts_(std::make_unique<Parts>(std::move(options))) {}

ServicePeer::~ServicePeer() { stop(); }

void ServicePeer::add_account(std::string email, std::string password, Counters counters) {
  parts_->accounts.add(std::move(email), std::move(password), counters);
}

bool ServicePeer::set_counters(std::string_view email, Counters counters) {
  return parts_->accounts.set_counters(email, counters);
}

std::optional<Counters> ServicePeer::counters(std::string_view email) const {
  return parts_->accounts.counters(email);
}

std::optional<Cookies> ServicePeer::cookies_for(std::string_view email) const {
  return parts_->accounts.cookies(email);
}

bool ServicePeer::set_fault(Fault fault, int count) {
  // A count given with Refuse is dropped: set_fault(Fault::Refuse, 3) is stored with -1 and holds
  // until the next set_fault.
  parts_->faults.set(fault, fault == Fault::Refuse ? -1 : count);
  std::lock_guard lock(parts_->mutex);
  const bool ok = parts_->front.set_listening(fault != Fault::Refuse);
  // A loop already blocked in poll gathered its descriptors before this change, so it is woken to
  // gather them again.
  parts_->front.wake();
  return ok;
}

Fault ServicePeer::fault() const { return parts_->faults.current(); }

std::uint16_t ServicePeer::start(std::uint16_t port) {
  std::lock_guard lock(parts_->mutex);
  // This also covers a peer opened with open(): it returns that port and starts no thread.
  if (parts_->front.is_open()) return parts_->front.port();
  const std::uint16_t bound = parts_->front.open(port);
  parts_->stopping = false;
  parts_->thread = std::thread([this] { run_loop(); });
  return bound;
}

std::uint16_t ServicePeer::open(std::uint16_t port, Waiting waiting) {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.open(port, waiting);
}

void ServicePeer::stop() {
  {
    std::lock_guard lock(parts_->mutex);
    parts_->stopping = true;
    parts_->front.wake();
  }
  // Joined without the lock, because run_loop() needs the mutex to see stopping; holding it here
  // would deadlock. A stepped peer has no thread and skips this.
  if (parts_->thread.joinable()) parts_->thread.join();
  std::lock_guard lock(parts_->mutex);
  parts_->front.close();
  parts_->changed.notify_all();
}

bool ServicePeer::running() const {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.is_open();
}

std::uint16_t ServicePeer::port() const {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.port();
}

void ServicePeer::append_pollfds(std::vector<pollfd>& out) const {
  std::lock_guard lock(parts_->mutex);
  parts_->front.append_pollfds(out);
}

bool ServicePeer::pump(std::span<const pollfd> polled) {
  std::lock_guard lock(parts_->mutex);
  const bool did = parts_->front.pump(polled);
  if (did) parts_->changed.notify_all();
  return did;
}

bool ServicePeer::settled() const {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.settled();
}

void ServicePeer::set_clock(std::function<std::chrono::steady_clock::time_point()> now) {
  std::lock_guard lock(parts_->mutex);
  parts_->front.set_clock(std::move(now));
}

std::optional<std::chrono::steady_clock::time_point> ServicePeer::next_deadline() const {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.next_deadline();
}

bool ServicePeer::renew_after_fork() {
  std::lock_guard lock(parts_->mutex);
  // fork() copies only the calling thread, so a peer whose loop has its own thread cannot go on in
  // the child and gets false.
  return !parts_->thread.joinable() && parts_->front.renew_after_fork();
}

std::uint64_t ServicePeer::bytes_received() const {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.bytes_received();
}

std::uint64_t ServicePeer::connections_accepted() const {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.connections_accepted();
}

void ServicePeer::run_loop() {
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(parts_->mutex);
      if (parts_->stopping) return;
      // append_pollfds() adds to the vector, so the last round's entries must go first.
      fds.clear();
      parts_->front.append_pollfds(fds);
    }
    // Deadlines, stop and changes of plan all arrive through this one
    // descriptor, so the wait needs no timeout.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    pump();
  }
}

std::vector<RecordedRequest> ServicePeer::requests() const { return parts_->log.snapshot(); }

void ServicePeer::clear_requests() { parts_->log.clear(); }

std::size_t ServicePeer::request_count() const { return parts_->log.total(); }

// done is called with the mutex held: it may read the front door directly, but must not call a
// member that locks.
bool ServicePeer::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(parts_->mutex);
  if (parts_->thread.joinable()) return parts_->changed.wait_until(lock, deadline, done);
  // Stepped: nobody else moves the loop, so this wait does.
  std::vector<pollfd> fds;
  while (!done()) {
    // Rounded up, so 0.4 ms left becomes a 1 ms poll; rounding down would give 0 and end the wait
    // early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !parts_->front.is_open()) return false;
    fds.clear();
    parts_->front.append_pollfds(fds);
    lock.unlock();
    ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    lock.lock();
    // Calls the front door's pump, since the peer's own pump() would lock the mutex a second time.
    parts_->front.pump(fds);
  }
  return true;
}

bool ServicePeer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
  // The total counts from construction, so count is absolute: after 3 requests, waiting for one
  // more takes a count of 4.
  return wait_until([&] { return parts_->log.total() >= count; }, timeout);
}

std::size_t ServicePeer::open_connections() const {
  std::lock_guard lock(parts_->mutex);
  return parts_->front.open_connections();
}

bool ServicePeer::wait_until_idle(std::chrono::milliseconds timeout) {
  return wait_until([&] { return parts_->front.open_connections() == 0; }, timeout);
}

}  // namespace qmservice
