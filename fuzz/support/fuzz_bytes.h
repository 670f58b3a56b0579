// Reads a fuzz input as a few small numbers followed by the payload, so one
// byte string drives both how an input is delivered and what it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  // The next byte, 0 when none is left.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    std::uint8_t b = rest_[0];
    rest_ = rest_.subspan(1);
    return b;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
    return v;
  }
  // Up to `max` bytes up to the next NUL (which is taken too).
  std::string text(std::size_t max) {
    std::string out;
    while (!rest_.empty() && out.size() < max) {
      std::uint8_t b = byte();
      if (b == 0) break;
      out.push_back(static_cast<char>(b));
    }
    return out;
  }
  std::span<const std::uint8_t> rest() const { return rest_; }

 private:
  std::span<const std::uint8_t> rest_;
};

// Byte 0 gives the number of reads (1-8), the next bytes the lengths of all
// but the last (1 + 8*b each); the rest is the answer, cut at those points.
std::vector<std::string> split_answer(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
