#include "tools/qmservice/request_log.h"

#include <algorithm>

namespace qmservice {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return {};
}

void RequestLog::record(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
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
