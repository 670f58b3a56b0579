// The phone's screen: 132 x 176 pixels of 16-bit RGB565, little-endian,
// row after row from the top-left corner.
#pragma once

#include <cstddef>

namespace phone::display {

inline constexpr int kScreenWidth = 132;
inline constexpr int kScreenHeight = 176;
inline constexpr std::size_t kScreenPixels = std::size_t{kScreenWidth} * kScreenHeight;
inline constexpr std::size_t kScreenBytes = kScreenPixels * 2;

}  // namespace phone::display
