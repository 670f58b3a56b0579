// The guest address range for program images, handed out in whole pages.
#pragma once

#include <cstdint>

namespace phone {

class ImageSpace {
 public:
  ImageSpace(std::uint32_t begin, std::uint32_t end, std::uint32_t page) : next_(begin), end_(end), page_(page) {}

  std::uint32_t span_of(std::uint32_t bytes) const { return (bytes + page_ - 1) & ~(page_ - 1); }
  // The base of a new span for an image of `bytes`, or 0 when none is left.
  std::uint32_t reserve(std::uint32_t bytes);

 private:
  std::uint32_t next_;
  std::uint32_t end_;
  std::uint32_t page_;
};

}  // namespace phone
