#include "tools/qmphone/live/run_record.h"

#include "platform/ticks.h"

namespace qmphone::live {

std::string script_time(std::uint64_t tick) {
  // Scripts convert milliseconds to ticks rounded down, so the milliseconds
  // [lo, hi] all map to this tick; the roundest of them reads best.
  const std::uint64_t lo = ticks::first_millisecond_of(tick), hi = ticks::first_millisecond_of(tick + 1) - 1;
  std::uint64_t ms = lo;
  for (std::uint64_t unit : {60'000u, 1000u, 100u, 10u}) {
    // Rounds `lo` up to a multiple of the unit, coarsest first, and takes the first that stays
    // within the range: 997 to 1001 gives 1000, written "1s", while 1003 to 1007 holds no multiple
    // of 10 and keeps 1003.
    const std::uint64_t round = (lo + unit - 1) / unit * unit;
    if (round <= hi) {
      ms = round;
      break;
    }
  }
  if (ms == 0) return "0s";
  std::string out;
  auto part = [&](std::uint64_t unit, const char* name) {
    if (ms >= unit) {
      out += std::to_string(ms / unit) + name;
      ms %= unit;
    }
  };
  part(3'600'000, "h");
  part(60'000, "m");
  part(1000, "s");
  part(1, "ms");
  return out;
}

std::string RunRecord::add(std::uint64_t tick, const std::string& text, bool secret) {
  std::string line = script_time(tick) + " ";
  const auto eq = text.find('=');
  if (secret && eq != std::string::npos)
    line += text.substr(0, eq + 1) + "***  # the password is not written down: put it in place of ***";
  else
    line += text;
  ++count_;
  return line;
}

std::string RunRecord::header(std::uint64_t now) {
  const std::string length = script_time(now == 0 ? 1 : now);
  return "# A live run of qmphone: every action at its virtual time.\n"
         "# Replay it with the live run's options in place of --serve, and --for " + length + ":\n"
         "#   qmphone --script THIS-FILE --for " + length + "\n";
}

}  // namespace qmphone::live
