/*
 * Runs queued jobs on threads made on demand. The queue, the idle count and the thread list share
 * one mutex, which a worker lets go while its job runs.
 */
#include "tools/qmphone/live/connection_threads.h"

namespace qmphone::live {

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    // Threads are never given back: their number stays at the most
    // connections served at once, which the bound caps.
    if (idle_ < jobs_.size() && threads_.size() < most_) threads_.emplace_back([this] { work(); });
  }
  ready_.notify_one();
}

void ConnectionThreads::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    threads.swap(threads_);
  }
  ready_.notify_all();
  // Joined without the lock, which the workers need to finish; the swap leaves a second call
  // nothing to join.
  for (auto& t : threads) t.join();
}

std::size_t ConnectionThreads::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ConnectionThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
    --idle_;
    // Empty here means shutdown; jobs still queued are run first.
    if (jobs_.empty()) return;
    auto fn = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace qmphone::live
