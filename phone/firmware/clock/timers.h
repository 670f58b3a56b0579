// Timers of the programs, keyed by the address of their 16-byte record.
// Starting a pending timer replaces its expiry; timers that expire at the
// same tick fire in the order they were started.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace phone {

class TimerQueue {
 public:
  struct Armed {
    std::uint64_t expiry;
    std::uint64_t seq;
    std::uint32_t record;
    std::uint32_t callback;
    int owner;
  };

  void start(std::uint32_t record, std::uint64_t expiry, std::uint32_t callback, int owner);
  bool stop(std::uint32_t record);
  bool armed(std::uint32_t record) const { return by_record_.count(record) != 0; }
  std::optional<Armed> get(std::uint32_t record) const;

  std::optional<std::uint64_t> next_expiry() const;
  // The earliest timer due at `now`, removed from the queue.
  std::optional<Armed> pop_due(std::uint64_t now);

  std::vector<Armed> armed_of(int owner) const;
  std::size_t count(int owner) const;
  std::size_t total() const { return by_record_.size(); }
  void stop_all_of(int owner);

 private:
  std::map<std::uint32_t, Armed> by_record_;
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> order_;
  std::uint64_t seq_ = 0;
};

}  // namespace phone
