// Why a run cannot go back, in the words every place uses.
#pragma once

#include <optional>
#include <string>

#include "tools/qmphone/options.h"

namespace qmphone::rewind {

inline constexpr const char* kRefusedOutsideService =
    "rewind needs the built-in service: a run against an outside service cannot be run again";
inline constexpr const char* kRefusedRealtime = "rewind is off under --realtime: the clock follows the wall clock";

// The reason for this run's options, or nothing when it can go back.
std::optional<std::string> refusal_for(const RunOptions& options);

}  // namespace qmphone::rewind
