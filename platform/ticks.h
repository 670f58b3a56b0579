// The phone's clock: one second is 1300/6 ticks, so one minute is exactly
// 13000. Every conversion between ticks and seconds, minutes or
// milliseconds lives here, for the programs, the phone and the tools.
//
// The programs convert as the firmware's own programs do, each timer with
// its own formula: multiplication first, then a truncating division. Those
// formulas give different tick counts for "one minute" (13000 for the
// refresh, 12960 for the popup's time-out), and both are kept on purpose.
#pragma once

#include <cstdint>

namespace ticks {

inline constexpr std::uint32_t kPerSecondNum = 1300;
inline constexpr std::uint32_t kPerSecondDen = 6;
inline constexpr std::uint32_t kPerMinute = 13000;
// A second rounded down to whole ticks, as the reconnect timer counts it.
inline constexpr std::uint32_t kPerWholeSecond = kPerSecondNum / kPerSecondDen;  // 216

// ---- program formulas, in signed 32-bit integers as the programs state
// them: the product wraps as the ARM register does (computed unsigned, so
// it is defined), and a division truncates toward zero after the cast.

namespace detail {
constexpr std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
}  // namespace detail

// seconds x 1300 / 6 (vibration).
constexpr std::int32_t from_seconds(std::int32_t seconds) {
  return detail::wrap(static_cast<std::uint32_t>(seconds) * kPerSecondNum) / static_cast<std::int32_t>(kPerSecondDen);
}
// seconds x 216 (reconnect).
constexpr std::int32_t from_whole_seconds(std::int32_t seconds) {
  return detail::wrap(static_cast<std::uint32_t>(seconds) * kPerWholeSecond);
}
// minutes x 13000 (refresh).
constexpr std::int32_t from_minutes(std::int32_t minutes) {
  return detail::wrap(static_cast<std::uint32_t>(minutes) * kPerMinute);
}
// (minutes x 1300 / 6) x 60 (the popup's time-out): 12960 ticks a minute.
constexpr std::int32_t from_minutes_by_seconds(std::int32_t minutes) {
  return detail::wrap(static_cast<std::uint32_t>(from_seconds(minutes)) * 60u);
}

// ---- host conversions (64-bit, exact rational, rounded down)

constexpr std::uint64_t from_seconds64(std::uint64_t seconds) { return seconds * kPerSecondNum / kPerSecondDen; }
constexpr std::uint64_t from_minutes64(std::uint64_t minutes) { return minutes * kPerMinute; }
// 13/60 ticks a millisecond.
constexpr std::uint64_t from_milliseconds(std::uint64_t ms) { return ms * kPerSecondNum / (kPerSecondDen * 1000); }
constexpr std::uint64_t from_microseconds(std::uint64_t us) {
  return us * kPerSecondNum / (kPerSecondDen * 1'000'000ull);
}
// The first millisecond that from_milliseconds takes to tick t (rounded up).
constexpr std::uint64_t first_millisecond_of(std::uint64_t t) {
  return (t * kPerSecondDen * 1000 + kPerSecondNum - 1) / kPerSecondNum;
}
constexpr std::uint64_t to_seconds(std::uint64_t t) { return t * kPerSecondDen / kPerSecondNum; }
constexpr std::uint64_t to_milliseconds(std::uint64_t t) { return t * kPerSecondDen * 1000 / kPerSecondNum; }
constexpr std::uint64_t to_microseconds(std::uint64_t t) { return t * kPerSecondDen * 1'000'000ull / kPerSecondNum; }
constexpr double to_seconds_real(std::uint64_t t) {
  return static_cast<double>(t) * kPerSecondDen / kPerSecondNum;
}

static_assert(from_minutes(1) == 60 * kPerSecondNum / kPerSecondDen);
static_assert(from_minutes_by_seconds(100) == 1299960);
static_assert(from_seconds(-1) == -216);
static_assert(from_minutes_by_seconds(1) == 12960);
static_assert(from_whole_seconds(1) == 216);
static_assert(from_milliseconds(first_millisecond_of(7)) == 7 && from_milliseconds(first_millisecond_of(7) - 1) == 6);

}  // namespace ticks
