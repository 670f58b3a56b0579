/*
 * Pixel sizes of the screen and of a menu's fixed bands.
 */
#pragma once

namespace phone {
inline constexpr int kScreenWidth = 132;
inline constexpr int kScreenHeight = 176;
inline constexpr int kHeaderHeight = 24;
inline constexpr int kSoftKeyBarHeight = 20;
}  // namespace phone
