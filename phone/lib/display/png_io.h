// Reading and writing PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "phone/lib/display/image.h"

namespace phone::display {

// Pictures larger than this, in either direction, are refused: nothing the
// phone shows needs more, and a hostile header must not make us allocate.
inline constexpr int kMaxPngSide = 1024;
// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxPngFileBytes = 16u << 20;

// Any PNG colour type and depth, as RGBA8. A missing, corrupt, truncated or
// oversized file gives nullopt.
std::optional<Image> load_png(const std::filesystem::path& file);
std::optional<Image> decode_png(std::span<const std::uint8_t> bytes);

// Writes RGB565 pixels (w x h of them) as an RGB PNG; false when the pixels
// are too few, the size is not positive or the file cannot be written.
bool save_png(const std::filesystem::path& file, std::span<const std::uint16_t> rgb565, int width,
              int height);
bool save_png_rgba(const std::filesystem::path& file, const Image& image);

}  // namespace phone::display
