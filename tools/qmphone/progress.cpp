/*
 * Reports on the error stream how far a run has come in virtual time, when update() is given the
 * current tick; each tenth is told at most once.
 */
#include "tools/qmphone/progress.h"

#include <ostream>

#include "tools/qmphone/duration.h"

namespace qmphone {

Progress::Progress(std::uint64_t start_tick, std::uint64_t end_tick, std::ostream& err)
    : start_(start_tick), end_(end_tick), err_(err), enabled_(end_tick - start_tick >= kProgressFromTicks) {}

void Progress::update(std::uint64_t now) {
  if (!enabled_ || now < start_) return;
  const std::uint64_t span = end_ - start_;
  bool crossed = false;
  // One call may pass several tenths; only the last is printed, so a jump from 5% to 37% shows
  // 30%.
  while (next_tenth_ <= 10 && (now - start_) * 10 >= span * static_cast<std::uint64_t>(next_tenth_)) {
    ++next_tenth_;
    crossed = true;
  }
  if (!crossed) return;
  const auto real = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began_);
  err_ << "qmphone: " << (next_tenth_ - 1) * 10 << "% (" << format_clock(now) << " of " << format_clock(end_)
       << " virtual, " << real.count() << " s real)\n";
}

}  // namespace qmphone
