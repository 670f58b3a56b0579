/*
 * Turns RGB565 pixels into a PNG held in memory: each pixel is widened to three bytes, and libpng
 * then writes the rows through append() into the returned vector.
 */
#include "tools/qmphone/live/png_bytes.h"

#include <png.h>

#include <csetjmp>

#include "phone/lib/display/blend.h"

namespace qmphone::live {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

}  // namespace

std::vector<std::uint8_t> encode_png(std::span<const std::uint16_t> rgb565, int width, int height) {
  std::vector<std::uint8_t> out;
  // Widening before the multiplication keeps the product from overflowing int, and the size check
  // keeps the loop below from reading past the pixels.
  if (width <= 0 || height <= 0 || rgb565.size() < static_cast<std::size_t>(width) * height) return out;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rows.size() / 3; ++i) {
    // The same colours as the screenshots' files.
    const auto c = phone::display::rgb8_from_rgb565(rgb565[i]);
    rows[3 * i] = c.r;
    rows[3 * i + 1] = c.g;
    rows[3 * i + 2] = c.b;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by a longjmp back to here, so an encoding failure further down ends in
  // this branch, and a half-written `out` is dropped for an empty result.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screens change often: speed over size.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rows.data() + static_cast<std::size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace qmphone::live
