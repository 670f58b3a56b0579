#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "tools/qmservice/request.h"

namespace qmservice {

// What the peer keeps of each request: the request itself.
using RecordedRequest = Request;

// The requests the peer has received, oldest first, keeping the latest
// `capacity`. Thread-safe.
class RequestLog {
 public:
  explicit RequestLog(std::size_t capacity) : capacity_(capacity) {}

  void record(Request request);
  std::vector<RecordedRequest> snapshot() const;
  void clear();
  // Requests received since the peer was made; clear() does not reset it.
  std::size_t total() const;
  bool wait_for_total(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<RecordedRequest> requests_;
  std::size_t total_ = 0;
};

}  // namespace qmservice
