/*
 * Reads durations such as "1m30s" into milliseconds and writes milliseconds or ticks as clock
 * text. The parser is one left-to-right loop that takes a number and its unit per turn, adds them
 * to a total and gives up at the first part that does not fit. Ticks are formatted by way of
 * milliseconds.
 */
#include "tools/qmphone/duration.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "platform/ticks.h"

namespace qmphone {

namespace {

struct Unit {
  std::string_view name;
  std::int64_t millis;
};
// Longest suffix first where one is a prefix of another ("ms" before "m").
constexpr std::array kUnits{Unit{"h", 3'600'000}, Unit{"ms", 1}, Unit{"m", 60'000}, Unit{"s", 1'000}};

int rank_of(std::string_view unit) {
  // Order in which units must appear: h, m, s, ms.
  if (unit == "h") return 0;
  if (unit == "m") return 1;
  if (unit == "s") return 2;
  return 3;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Millis> parse_duration(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t limit = kLongestDuration.count();
  std::int64_t total = 0;
  int last_rank = -1;
  std::size_t i = 0;
  while (i < text.size()) {
    // Whole part.
    std::int64_t whole = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      whole = whole * 10 + (text[i] - '0');
      // Tested after each digit, so a long row of digits is refused before the next multiplication
      // could overflow.
      if (whole > limit) return std::nullopt;
      ++i, ++digits;
    }
    // Fraction, kept as numerator over a power of ten.
    std::int64_t frac = 0, scale = 1;
    if (i < text.size() && text[i] == '.') {
      ++i;
      std::size_t frac_digits = 0;
      while (i < text.size() && is_digit(text[i])) {
        // Digits past the ninth are read but dropped, which keeps frac * millis within 64 bits:
        // below 10^9 * 3,600,000.
        if (frac_digits < 9) frac = frac * 10 + (text[i] - '0'), scale *= 10;
        ++i, ++frac_digits;
      }
      if (frac_digits == 0) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    const Unit* unit = nullptr;
    for (const auto& u : kUnits) {
      if (text.substr(i, u.name.size()) == u.name) {
        unit = &u;
        break;
      }
    }
    if (!unit) return std::nullopt;
    i += unit->name.size();
    const int rank = rank_of(unit->name);
    // The rank must rise from part to part, so both "1s1m" and "1m1m" are refused.
    if (rank <= last_rank) return std::nullopt;
    last_rank = rank;
    if (whole > limit / unit->millis) return std::nullopt;
    // "1.5m" has whole 1, frac 5 and scale 10: 60,000 + 5 * 60,000 / 10 = 90,000. The division
    // truncates, so "0.5ms" adds 0.
    total += whole * unit->millis + frac * unit->millis / scale;
    if (total > limit) return std::nullopt;
  }
  return Millis(total);
}

std::uint64_t ticks_of(Millis ms) {
  return ms.count() <= 0 ? 0 : ticks::from_milliseconds(static_cast<std::uint64_t>(ms.count()));
}

Millis millis_of_ticks(std::uint64_t t) { return Millis(static_cast<std::int64_t>(ticks::to_milliseconds(t))); }

std::string format_millis(Millis ms) {
  // Every timeline line starts with one: no printf for it.
  const std::uint64_t v = ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
  char out[32];
  char* at = out;
  const std::uint64_t minutes = v / 60'000;
  if (minutes < 10) *at++ = '0';
  at = std::to_chars(at, out + sizeof out, minutes).ptr;
  // Fills a fixed width from the right, so leading zeros appear by themselves: 65,250 ms gives
  // "01:05.250".
  const auto digits = [&at](unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
    at += count;
  };
  *at++ = ':';
  digits(static_cast<unsigned>(v / 1000 % 60), 2);
  *at++ = '.';
  digits(static_cast<unsigned>(v % 1000), 3);
  return std::string(out, at);
}

std::string format_clock(std::uint64_t ticks) { return format_millis(millis_of_ticks(ticks)); }

}  // namespace qmphone
