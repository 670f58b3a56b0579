// The guest address range for program images, handed out in whole pages.
// Released spans are used again, oldest first, once a few newer releases
// stand between them and the next image: a stale pointer into a program
// just released still lands in blocked memory and shows as a fault.
#pragma once

#include <cstdint>
#include <deque>

namespace phone {

class ImageSpace {
 public:
  // Released spans kept out of use while this few newer ones wait behind them.
  static constexpr std::size_t kQuarantine = 8;

  ImageSpace(std::uint32_t begin, std::uint32_t end, std::uint32_t page) : next_(begin), end_(end), page_(page) {}

  std::uint32_t span_of(std::uint32_t bytes) const { return (bytes + page_ - 1) & ~(page_ - 1); }
  struct Span {
    std::uint32_t base = 0, size = 0;  // base 0: none left
    bool reused = false;               // a released span, used again whole
  };
  // A span for an image of `bytes`.
  Span reserve(std::uint32_t bytes);
  void release(std::uint32_t base, std::uint32_t size);
  std::size_t released_count() const { return released_.size(); }
  // The end of the space handed out so far: it stops growing once
  // released spans are used again.
  std::uint32_t top() const { return next_; }

 private:
  Span take_released(std::uint32_t span, std::size_t keep);

  std::uint32_t next_;
  std::uint32_t end_;
  std::uint32_t page_;
  std::deque<Span> released_;  // oldest first
};

}  // namespace phone
