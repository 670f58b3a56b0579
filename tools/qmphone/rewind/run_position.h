// Where a run stands, and a place in it to go back to.
#pragma once

#include <cstdint>
#include <string>

namespace qmphone::rewind {

struct RunPosition {
  std::uint64_t tick = 0;     // the phone's clock
  std::uint64_t actions = 0;  // host actions done since the start: script lines, page actions
  std::uint64_t retired = 0;  // guest instructions retired since the start; exact only under gdb
};

// A place to go back to. By tick: the phone as a script line at that tick
// sees it, after the tick's timers and after `at.actions` actions (all those
// recorded up to and at the tick). By instruction: the phone stopped before
// the instruction numbered `at.retired` runs (under gdb only).
struct RewindTarget {
  enum class By { kTick, kRetired };
  By by = By::kTick;
  RunPosition at;
};

// "05:00.000", as the timeline writes a tick.
std::string position_text(const RunPosition& p);

}  // namespace qmphone::rewind
