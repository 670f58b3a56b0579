/*
 * Reads the page's rewind text in one pass of choices. parse_rewind() first takes the exact event
 * form, then strips a leading minus, and lets a colon decide between the clock reader here and
 * parse_duration(). Both give milliseconds, which become ticks only at the end; text that fits
 * none gets the usage message.
 */
#include "tools/qmphone/live/rewind_target.h"

#include <charconv>
#include <optional>
#include <vector>

#include "tools/qmphone/duration.h"

namespace qmphone::live {

namespace {

// The whole text must be digits: "5x" stops early and is refused, as is a sign. The length limits
// used here also keep the sums below from overflowing.
std::optional<std::uint64_t> digits(std::string_view t, std::size_t most) {
  if (t.empty() || t.size() > most) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// "05:00", "125:04.250", "1:30:00": the clock as the timeline writes it.
std::optional<Millis> parse_clock_text(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const auto colon = text.find(':', from);
    parts.push_back(text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  auto last = parts.back();
  std::uint64_t ms = 0;
  if (const auto dot = last.find('.'); dot != std::string_view::npos) {
    const auto frac = last.substr(dot + 1);
    auto f = digits(frac, 3);
    if (!f) return std::nullopt;
    // Pads the fraction to thousandths: "5" becomes 500 and "25" becomes 250.
    for (std::size_t i = frac.size(); i < 3; ++i) *f *= 10;
    ms = *f;
    last = last.substr(0, dot);
  }
  auto seconds = last.size() == 2 ? digits(last, 2) : std::nullopt;
  auto minutes = digits(parts[parts.size() - 2], 6);
  // Without hours the minutes may pass 59, as in "125:04"; with hours they need two digits and
  // must stay below 60.
  if (!seconds || *seconds > 59 || !minutes) return std::nullopt;
  std::uint64_t hours = 0;
  if (parts.size() == 3) {
    auto h = digits(parts[0], 4);
    if (!h || parts[1].size() != 2 || *minutes > 59) return std::nullopt;
    hours = *h;
  }
  // "1:30:00" gives ((1 * 60 + 30) * 60 + 0) * 1000 = 5400000.
  const std::uint64_t total = ((hours * 60 + *minutes) * 60 + *seconds) * 1000 + ms;
  if (total > static_cast<std::uint64_t>(kLongestDuration.count())) return std::nullopt;
  return Millis(static_cast<Millis::rep>(total));
}

}  // namespace

std::variant<RewindAsk, std::string> parse_rewind(std::string_view text) {
  const std::string usage = "bad rewind '" + std::string(text) +
                            "': use a time from the run's start (5m, 1h30m, 05:00), a stretch back (-2m) or -1 event";
  // Tested before the minus is stripped, which would leave "1 event" to be read as a duration.
  if (text == "-1 event") return RewindAsk{RewindBy::kEvent, 0};
  const bool back = text.starts_with('-');
  if (back) text.remove_prefix(1);
  auto ms = text.find(':') != std::string_view::npos ? parse_clock_text(text) : parse_duration(text);
  // A stretch back of zero is refused, while a zero time from the start passes this test.
  if (!ms || (back && ms->count() == 0)) return usage;
  return RewindAsk{back ? RewindBy::kBack : RewindBy::kTick, ticks_of(*ms)};
}

}  // namespace qmphone::live
