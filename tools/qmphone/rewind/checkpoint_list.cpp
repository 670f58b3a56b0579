/*
 * Keeps checkpoints in the order they were added, and relies on that matching the run's own order:
 * lookups and drops walk back from the newest end. Checkpoints that leave the list are moved out
 * to the caller, channels included, not destroyed here.
 */
#include "tools/qmphone/rewind/checkpoint_list.h"

#include <limits>
#include <utility>

namespace qmphone::rewind {

// For a tick target, actions break ties: with a target at tick 5 and 2 actions, a checkpoint at
// tick 5 and 3 actions comes after it.
bool at_or_before(const RunPosition& at, const RewindTarget& target) {
  if (target.by == RewindTarget::By::kRetired) return at.retired <= target.at.retired;
  return at.tick < target.at.tick || (at.tick == target.at.tick && at.actions <= target.at.actions);
}

std::vector<Checkpoint> CheckpointList::add(Checkpoint c) {
  list_.push_back(std::move(c));
  std::vector<Checkpoint> gone;
  while (list_.size() > most_ && list_.size() > tail_ + 2) {
    // Candidates: after the start, before the tail.
    std::size_t best = 1;
    std::uint64_t best_gap = std::numeric_limits<std::uint64_t>::max();
    // The gap is the span left if i goes, and the oldest of equal gaps wins. With ticks 0, 10, 20,
    // 50, 90 and a tail of 1, the gaps are 20, 40 and 70, so 10 goes.
    for (std::size_t i = 1; i + tail_ < list_.size(); ++i) {
      const std::uint64_t gap = list_[i + 1].at.tick - list_[i - 1].at.tick;
      if (gap < best_gap) {
        best_gap = gap;
        best = i;
      }
    }
    gone.push_back(std::move(list_[best]));
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(best));
  }
  return gone;
}

std::optional<std::size_t> CheckpointList::newest_for(const RewindTarget& target) const {
  for (std::size_t i = list_.size(); i-- > 0;)
    if (at_or_before(list_[i].at, target)) return i;
  return std::nullopt;
}

std::vector<Checkpoint> CheckpointList::drop_after(const RewindTarget& target) {
  std::vector<Checkpoint> gone;
  while (!list_.empty() && !at_or_before(list_.back().at, target)) {
    gone.push_back(std::move(list_.back()));
    list_.pop_back();
  }
  return gone;
}

std::vector<Checkpoint> CheckpointList::take_all() { return std::exchange(list_, {}); }

Checkpoint CheckpointList::take(std::size_t i) {
  Checkpoint c = std::move(list_.at(i));
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
  return c;
}

}  // namespace qmphone::rewind
