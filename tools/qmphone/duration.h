// Virtual time as people write it ("90s", "1m30s", "12.5s", "24h") and as
// the runner prints it (mm:ss.mmm), converted exactly to and from ticks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmphone {

using Millis = std::chrono::milliseconds;

// The longest duration accepted anywhere: far beyond any useful run, and
// small enough that tick arithmetic never overflows.
inline constexpr Millis kLongestDuration = std::chrono::hours(24 * 366);
inline constexpr const char* kLongestDurationText = "366 days (8784h)";

// One or more <number><unit> parts, units h, m, s or ms in that order, each
// at most once; a number may have a decimal fraction ("12.5s", "1.5m").
// Anything else, or a value beyond kLongestDuration, gives nothing.
std::optional<Millis> parse_duration(std::string_view text);

// Phone ticks, rounded down (platform/ticks.h).
std::uint64_t ticks_of(Millis ms);
Millis millis_of_ticks(std::uint64_t ticks);

// "mm:ss.mmm"; minutes keep counting past 59 ("125:04.250").
std::string format_clock(std::uint64_t ticks);
std::string format_millis(Millis ms);

}  // namespace qmphone
