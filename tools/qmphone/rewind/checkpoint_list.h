// The supervisor's list of checkpoints, oldest first: which one a rewind
// resumes, which ones its new future drops, and which ones go when there
// are too many frozen copies.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "tools/qmphone/rewind/channel.h"
#include "tools/qmphone/rewind/run_position.h"

namespace qmphone::rewind {

struct Checkpoint {
  RunPosition at;
  Channel channel;  // to the frozen copy
  pid_t pid = 0;
  std::filesystem::path folder;  // its copy of the root's files
};

// Whether a checkpoint at `at` comes at or before the target.
bool at_or_before(const RunPosition& at, const RewindTarget& target);

class CheckpointList {
 public:
  // At most `most` frozen copies, of which the newest `tail` are always kept.
  explicit CheckpointList(std::size_t most = 24, std::size_t tail = 8) : most_(most), tail_(tail) {}

  // Adds the newest; gives what had to go to keep the count bounded: the
  // start and the tail stay, and of the others the one whose neighbours
  // are closest goes, so older checkpoints thin out evenly.
  std::vector<Checkpoint> add(Checkpoint c);
  // The newest checkpoint at or before the target.
  std::optional<std::size_t> newest_for(const RewindTarget& target) const;
  // Drops every checkpoint after the target (the old future) and gives them.
  std::vector<Checkpoint> drop_after(const RewindTarget& target);
  std::vector<Checkpoint> take_all();
  // One that can no longer be resumed (its copy has gone).
  Checkpoint take(std::size_t i);

  std::size_t size() const { return list_.size(); }
  Checkpoint& operator[](std::size_t i) { return list_[i]; }
  const Checkpoint& operator[](std::size_t i) const { return list_[i]; }

 private:
  std::size_t most_, tail_;
  std::vector<Checkpoint> list_;
};

}  // namespace qmphone::rewind
