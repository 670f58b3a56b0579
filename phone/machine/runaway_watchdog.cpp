#include "phone/machine/runaway_watchdog.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "phone/machine/stop_request.h"

namespace phone {

namespace {

// After a stop request the engine is stopped again this often while a call
// runs: a stop made just before the engine started its run is lost (each
// run starts afresh), and the next one must come soon.
constexpr std::chrono::milliseconds kStopAgain{20};

// Every watchdog of the process, for fork().
std::mutex g_all_mutex;
std::vector<RunawayWatchdog*>* g_all = nullptr;
std::once_flag g_fork_handlers;

}  // namespace

void RunawayWatchdog::before_fork() {
  g_all_mutex.lock();
  if (g_all)
    for (auto* w : *g_all) w->mutex_.lock();
}

void RunawayWatchdog::after_fork_in_parent() {
  if (g_all)
    for (auto* w : *g_all) w->mutex_.unlock();
  g_all_mutex.unlock();
}

void RunawayWatchdog::after_fork_in_child() {
  if (g_all) {
    for (auto* w : *g_all) {
      w->mutex_.unlock();
      // The descriptor is the parent's too: a wake here would be its.
      if (w->wake_fd_ >= 0) ::close(w->wake_fd_);
      w->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      // The parent's thread is not here; its handle is dropped unjoined.
      new (&w->thread_) std::thread();
      w->thread_gone_ = true;
    }
  }
  g_all_mutex.unlock();
}

RunawayWatchdog::RunawayWatchdog(std::function<void()> stop)
    : stop_(std::move(stop)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  std::call_once(g_fork_handlers, [] { ::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child); });
  std::lock_guard all(g_all_mutex);
  if (!g_all) g_all = new std::vector<RunawayWatchdog*>();
  g_all->push_back(this);
  start_thread();
}

void RunawayWatchdog::start_thread() {
  thread_ = std::thread([this] { run(); });
  thread_gone_ = false;
}

RunawayWatchdog::~RunawayWatchdog() {
  {
    std::lock_guard all(g_all_mutex);
    std::erase(*g_all, this);
  }
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void RunawayWatchdog::wake() {
  const std::uint64_t one = 1;
  ssize_t written = ::write(wake_fd_, &one, sizeof one);
  (void)written;  // a counter that is already set wakes the thread as well
}

void RunawayWatchdog::arm(std::chrono::microseconds limit) {
  if (thread_gone_) start_thread();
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
