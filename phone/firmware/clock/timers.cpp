/*
 * Keeps armed timers in two indexes that must change together: by_record_ finds a timer by its
 * record, and order_ sorts the same timers by expiry, then by start sequence. start and stop
 * update both; pop_due takes the front of order_ and removes it through stop.
 */
#include "phone/firmware/clock/timers.h"

namespace phone {

void TimerQueue::start(std::uint32_t record, std::uint64_t expiry, std::uint32_t callback, int owner) {
  stop(record);
  Armed a{expiry, seq_++, record, callback, owner};
  by_record_[record] = a;
  order_.insert({a.expiry, a.seq, record});
}

bool TimerQueue::stop(std::uint32_t record) {
  auto it = by_record_.find(record);
  if (it == by_record_.end()) return false;
  // The key is rebuilt from the map entry, so this erase has to come before the entry's own.
  order_.erase({it->second.expiry, it->second.seq, record});
  by_record_.erase(it);
  return true;
}

std::optional<TimerQueue::Armed> TimerQueue::get(std::uint32_t record) const {
  auto it = by_record_.find(record);
  if (it == by_record_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> TimerQueue::next_expiry() const {
  if (order_.empty()) return std::nullopt;
  return std::get<0>(*order_.begin());
}

std::optional<TimerQueue::Armed> TimerQueue::pop_due(std::uint64_t now) {
  // A timer is due at its exact tick: one with expiry 8 stays at now 7 and is returned at now 8.
  if (order_.empty() || std::get<0>(*order_.begin()) > now) return std::nullopt;
  auto record = std::get<2>(*order_.begin());
  Armed a = by_record_[record];
  stop(record);
  return a;
}

std::vector<TimerQueue::Armed> TimerQueue::armed_of(int owner) const {
  std::vector<Armed> out;
  for (const auto& [r, a] : by_record_)
    if (a.owner == owner) out.push_back(a);
  return out;
}

std::size_t TimerQueue::count(int owner) const {
  std::size_t n = 0;
  for (const auto& [r, a] : by_record_) n += a.owner == owner;
  return n;
}

void TimerQueue::stop_all_of(int owner) {
  // armed_of returns copies, so stop can erase from by_record_ during this loop.
  for (const auto& a : armed_of(owner)) stop(a.record);
}

}  // namespace phone
