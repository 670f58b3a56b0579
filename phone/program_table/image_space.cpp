#include "phone/program_table/image_space.h"

namespace phone {

std::uint32_t ImageSpace::reserve(std::uint32_t bytes) {
  std::uint32_t span = span_of(bytes);
  // Released images keep their addresses, so a stale pointer into one is
  // always a fault and never lands in a newer program.
  if (span > end_ - next_) return 0;
  std::uint32_t base = next_;
  next_ += span;
  return base;
}

}  // namespace phone
