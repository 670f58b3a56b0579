/*
 * Keeps the newest requests in a bounded queue behind one mutex, with a running total that waiting
 * threads can watch.
 */
#include "tools/qmservice/request_log.h"

namespace qmservice {

void RequestLog::record(Request request) {
  {
    std::lock_guard lock(mutex_);
    // With capacity 0 nothing is stored, and pop_front is not called on an empty queue, but the
    // total still grows.
    if (capacity_ > 0) {
      if (requests_.size() == capacity_) requests_.pop_front();
      requests_.push_back(std::move(request));
    }
    ++total_;
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> RequestLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::size_t RequestLog::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

bool RequestLog::wait_for_total(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return total_ >= count; });
}

}  // namespace qmservice
