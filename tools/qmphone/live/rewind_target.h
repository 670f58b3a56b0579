// Where the page asks the run to go back to: "5m" or "05:00" from the
// run's start (the clock's own form, "mm:ss.mmm" or "h:mm:ss"), "-2m" back
// from now, or "-1 event", the previous poll, key or window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tools/qmphone/live/command_queue.h"

namespace qmphone::live {

struct RewindAsk {
  RewindBy by = RewindBy::kTick;
  std::uint64_t ticks = 0;  // kTick: from the start; kBack: back from now
};

// The ask, or why the text is not one.
std::variant<RewindAsk, std::string> parse_rewind(std::string_view text);

}  // namespace qmphone::live
