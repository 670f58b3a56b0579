// One long-lived thread that stops runaway program code: armed with a
// deadline when an outermost call starts, disarmed when it returns. At the
// deadline it stops the engine, which ends the call as a fault. Arming and
// disarming are a lock and a notify, no thread start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace phone {

class RunawayWatchdog {
 public:
  // `stop` runs on the watchdog's thread, at most once per arming.
  explicit RunawayWatchdog(std::function<void()> stop);
  ~RunawayWatchdog();
  RunawayWatchdog(const RunawayWatchdog&) = delete;
  RunawayWatchdog& operator=(const RunawayWatchdog&) = delete;

  void arm(std::chrono::microseconds limit);
  // True when the deadline passed and the stop was made. After this returns
  // no stop of this arming can still come.
  bool disarm();

 private:
  void run();

  std::function<void()> stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point wake_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::chrono::microseconds period_{1'000'000};
  bool armed_ = false;
  bool fired_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace phone
