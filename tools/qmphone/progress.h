// Progress of a long run on the error stream, every tenth of the way, so
// a day of virtual time does not look like a hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>

#include "platform/ticks.h"

namespace qmphone {

// Runs shorter than this in virtual time show no progress.
inline constexpr std::uint64_t kProgressFromTicks = ticks::from_minutes64(30);

class Progress {
 public:
  Progress(std::uint64_t start_tick, std::uint64_t end_tick, std::ostream& err);
  void update(std::uint64_t now);

 private:
  std::uint64_t start_, end_;
  std::ostream& err_;
  bool enabled_;
  int next_tenth_ = 1;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
};

}  // namespace qmphone
