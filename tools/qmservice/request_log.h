#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmservice {

// One request as it arrived.
struct RecordedRequest {
  std::string raw;        // every byte received before the peer answered
  bool complete = false;  // the head ended with an empty line
  // Parsed from the request line, for convenience; empty when it does not
  // parse. The query is form-decoded ('+' is a space).
  std::string method, target, path;
  std::multimap<std::string, std::string> query;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (any letter case), or "".
  std::string header(std::string_view name) const;
};

// The requests the peer has received, oldest first, keeping the latest
// `capacity`. Thread-safe.
class RequestLog {
 public:
  explicit RequestLog(std::size_t capacity) : capacity_(capacity) {}

  void record(RecordedRequest request);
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
