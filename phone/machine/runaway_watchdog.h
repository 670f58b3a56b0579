// One long-lived thread that stops program code from outside the phone's
// thread: armed when an outermost call starts, disarmed when it returns.
// It stops the engine at the call's deadline (runaway code, which ends the
// call as a fault) and at a stop request (phone/machine/stop_request.h), which ends
// the run. Arming and disarming are a lock, and a wake-up only for a
// deadline earlier than the thread's next look; no thread start.
//
// Fork-safe: fork() holds every watchdog's lock, so no copy is made in the
// middle of a stop; a forked child, which has no watchdog thread, gets a
// descriptor of its own and starts its thread at its first arming.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace phone {

class RunawayWatchdog {
 public:
  // `stop` runs on the watchdog's thread, under its lock.
  explicit RunawayWatchdog(std::function<void()> stop);
  ~RunawayWatchdog();
  RunawayWatchdog(const RunawayWatchdog&) = delete;
  RunawayWatchdog& operator=(const RunawayWatchdog&) = delete;

  // A limit of 0 sets no deadline: only a stop request ends the call.
  void arm(std::chrono::microseconds limit);
  // True when the deadline passed and the stop was made. After this returns
  // no stop of this arming can still come.
  bool disarm();

 private:
  void run();
  void wake();
  void start_thread();
  static void before_fork();
  static void after_fork_in_parent();
  static void after_fork_in_child();

  std::function<void()> stop_;
  std::mutex mutex_;
  int wake_fd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point wake_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::chrono::microseconds period_{1'000'000};
  bool armed_ = false;
  bool has_deadline_ = false;
  bool fired_ = false;
  bool quit_ = false;
  bool thread_gone_ = false;  // a forked copy: started again at the first arming
  std::thread thread_;        // last: it starts once the rest is ready
};

}  // namespace phone
