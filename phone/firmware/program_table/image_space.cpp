/*
 * Hands out page-rounded spans: first an old released one, then fresh space, and the quarantined
 * ones only when the range is full.
 */
#include "phone/firmware/program_table/image_space.h"

namespace phone {

ImageSpace::Span ImageSpace::take_released(std::uint32_t span, std::size_t keep) {
  // With ten released and keep at 8, only the two oldest are tried. A span is reused whole, so its
  // base still identifies it.
  for (std::size_t i = 0; i + keep < released_.size(); ++i) {
    Span s = released_[i];
    if (s.size < span) continue;
    released_.erase(released_.begin() + static_cast<std::ptrdiff_t>(i));
    s.reused = true;
    return s;
  }
  return {};
}

ImageSpace::Span ImageSpace::reserve(std::uint32_t bytes) {
  std::uint32_t span = span_of(bytes);
  if (Span s = take_released(span, kQuarantine); s.base) return s;
  if (span <= end_ - next_) {
    Span s{next_, span, false};
    next_ += span;
    return s;
  }
  return take_released(span, 0);  // the space is full: the newest releases too
}

void ImageSpace::release(std::uint32_t base, std::uint32_t size) { released_.push_back({base, size, false}); }

}  // namespace phone
