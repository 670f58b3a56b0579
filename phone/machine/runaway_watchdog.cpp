#include "phone/machine/runaway_watchdog.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "phone/machine/stop_request.h"

namespace phone {

namespace {

// After a stop request the engine is stopped again this often while a call
// runs: a stop made just before the engine started its run is lost (each
// run starts afresh), and the next one must come soon.
constexpr std::chrono::milliseconds kStopAgain{20};

}  // namespace

RunawayWatchdog::RunawayWatchdog(std::function<void()> stop)
    : stop_(std::move(stop)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { run(); }) {}

RunawayWatchdog::~RunawayWatchdog() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake();
  thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void RunawayWatchdog::wake() {
  const std::uint64_t one = 1;
  ssize_t written = ::write(wake_fd_, &one, sizeof one);
  (void)written;  // a counter that is already set wakes the thread as well
}

void RunawayWatchdog::arm(std::chrono::microseconds limit) {
  bool wake_now = false;
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
    fired_ = false;
    has_deadline_ = limit.count() > 0;
    if (has_deadline_) {
      deadline_ = std::chrono::steady_clock::now() + limit;
      // The thread wakes at wake_at_ anyway and then waits for this
      // deadline; only a deadline before that needs a wake-up.
      wake_now = deadline_ < wake_at_;
      if (wake_now) wake_at_ = deadline_;
      period_ = limit;
    }
    // A stop asked for between the caller's look and now must not wait
    // for the thread's next look.
    wake_now = wake_now || stop_requested() != 0;
  }
  if (wake_now) wake();
}

bool RunawayWatchdog::disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  return fired_;
}

void RunawayWatchdog::run() {
  // Process signals go to the phone's thread, whose waits they cut short.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);

  bool stop_seen = false;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    auto now = std::chrono::steady_clock::now();
    auto until = wake_at_;
    if (stop_seen && armed_) until = std::min(until, now + kStopAgain);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    // The stop descriptor stays readable once set: after that the thread
    // only looks at the flag.
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {stop_seen ? -1 : stop_descriptor(), POLLIN, 0}};
    lock.unlock();
    ::poll(fds, 2, static_cast<int>(std::max<long long>(wait, 0)));
    if (fds[0].revents & POLLIN) {
      std::uint64_t value;
      ssize_t got = ::read(wake_fd_, &value, sizeof value);
      (void)got;
    }
    lock.lock();
    if (quit_) break;
    now = std::chrono::steady_clock::now();
    // A request forgotten (a new run in the same process) is watched for again.
    stop_seen = stop_requested() != 0;
    if (stop_seen) {
      // Under the lock, so disarm() cannot return while the stop is on its way.
      if (armed_) stop_();
    } else if (armed_ && has_deadline_ && now >= deadline_) {
      stop_();
      fired_ = true;
      armed_ = false;
    }
    if (now < wake_at_) continue;  // woken early: the wake time still stands
    // Idle, it looks again one period later, which costs nothing measurable.
    wake_at_ = armed_ && has_deadline_ ? deadline_ : now + period_;
  }
}

}  // namespace phone
