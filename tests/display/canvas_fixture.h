// A screen-sized canvas inside a larger buffer whose margins hold a marker,
// so a write past either end of the canvas shows up even without ASan.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "phone/lib/display/canvas.h"
#include "phone/lib/display/screen.h"

namespace phone::display::testing {

inline constexpr std::uint16_t kMarker = 0xA5A5;
inline constexpr std::size_t kMargin = 256;

struct GuardedScreen {
  explicit GuardedScreen(int width = kScreenWidth, int height = kScreenHeight,
                         std::uint16_t background = 0)
      : buffer(kMargin * 2 + static_cast<std::size_t>(width) * height, kMarker),
        canvas(std::span(buffer).subspan(kMargin, static_cast<std::size_t>(width) * height),
               width, height) {
    std::fill(canvas.pixels().begin(), canvas.pixels().end(), background);
  }

  bool margins_intact() const {
    return std::all_of(buffer.begin(), buffer.begin() + kMargin,
                       [](std::uint16_t p) { return p == kMarker; }) &&
           std::all_of(buffer.end() - kMargin, buffer.end(),
                       [](std::uint16_t p) { return p == kMarker; });
  }

  // Pixels that differ from `background`.
  int changed(std::uint16_t background = 0) const {
    return static_cast<int>(std::count_if(canvas.pixels().begin(), canvas.pixels().end(),
                                          [&](std::uint16_t p) { return p != background; }));
  }

  std::vector<std::uint16_t> buffer;
  Canvas canvas;
};

}  // namespace phone::display::testing
