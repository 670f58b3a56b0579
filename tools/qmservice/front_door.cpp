#include "tools/qmservice/front_door.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "tools/qmservice/fault_plan.h"

namespace qmservice {

FrontDoor::FrontDoor(ConnectionLimits limits, std::size_t max_connections, FaultPlan& faults,
                     RequestLog& log, HttpLayer& http)
    : limits_(limits), max_connections_(max_connections == 0 ? 1 : max_connections), faults_(faults),
      log_(log), http_(http) {}

FrontDoor::~FrontDoor() { stop(); }

std::uint16_t FrontDoor::start(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  if (running_) return port_;
  listener_.open(port);
  if (!want_listening_ && !listener_.refuse()) {
    listener_.close();
    throw std::system_error(EADDRINUSE, std::generic_category(), "holding the refused port");
  }
  stop_ = std::make_unique<WakeFlag>();
  wake_ = std::make_unique<WakeFlag>();
  port_ = listener_.port();
  running_ = true;
  accept_stopped_ = false;
  listen_applied_ = listen_requested_;
  accept_thread_ = std::thread([this] { accept_loop(); });
  return port_;
}

void FrontDoor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  stop_->raise();
  accept_thread_.join();
  reap_workers(true);
  listener_.close();
  changed_.notify_all();
}

bool FrontDoor::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::uint16_t FrontDoor::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

bool FrontDoor::set_listening(bool listening) {
  std::unique_lock lock(mutex_);
  want_listening_ = listening;
  if (!running_) return true;
  const std::uint64_t ticket = ++listen_requested_;
  wake_->raise();
  changed_.wait(lock, [&] { return listen_applied_ >= ticket || !running_ || accept_stopped_; });
  if (listen_applied_ < ticket) return false;
  return listen_ok_;
}

std::size_t FrontDoor::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool FrontDoor::wait_until_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return open_ == 0; });
}

void FrontDoor::accept_loop() {
  for (;;) {
    bool can_accept = false;
    {
      std::lock_guard lock(mutex_);
      can_accept = listener_.listening() && open_ < max_connections_;
    }
    pollfd fds[3] = {{stop_->fd(), POLLIN, 0}, {wake_->fd(), POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
    if (::poll(fds, can_accept ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Not expected with valid descriptors. Connections in progress run
      // on; nobody must wait for this loop any more.
      std::lock_guard lock(mutex_);
      accept_stopped_ = true;
      changed_.notify_all();
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      wake_->lower();
      apply_listening();
      reap_workers(false);
    }
    if (can_accept && (fds[2].revents & POLLIN) != 0) accept_one();
  }
}

void FrontDoor::apply_listening() {
  std::unique_lock lock(mutex_);
  if (listen_applied_ >= listen_requested_) return;
  const bool want = want_listening_;
  const std::uint64_t ticket = listen_requested_;
  lock.unlock();
  const bool ok = want ? listener_.resume() : listener_.refuse();
  lock.lock();
  listen_ok_ = ok;
  listen_applied_ = ticket;
  changed_.notify_all();
}

void FrontDoor::accept_one() {
  Fd client(::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!client) return;  // gone before it was accepted, or out of descriptors
  const Fault fault = faults_.take_connection_fault();
  std::lock_guard lock(mutex_);
  Worker& worker = workers_.emplace_back();
  ++open_;
  const ConnectionContext context{stop_->fd(), limits_, &log_, &http_};
  const int fd = client.release();
  try {
    worker.thread = std::thread([this, &worker, context, fault, fd] {
      serve_connection(Fd(fd), fault, context);
      {
        std::lock_guard done_lock(mutex_);
        worker.done = true;
        --open_;
      }
      changed_.notify_all();
      wake_->raise();
    });
  } catch (const std::system_error&) {
    // No thread to serve it: the client sees the connection close.
    Fd{fd}.reset();
    workers_.pop_back();
    --open_;
  }
}

void FrontDoor::reap_workers(bool all) {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      const auto next = std::next(it);
      if (all || it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& worker : finished) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

}  // namespace qmservice
