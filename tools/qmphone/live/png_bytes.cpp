#include "tools/qmphone/live/png_bytes.h"

#include <png.h>

#include "phone/lib/display/blend.h"

namespace qmphone::live {

std::vector<std::uint8_t> encode_png(std::span<const std::uint16_t> rgb565, int width, int height) {
  if (width <= 0 || height <= 0 || rgb565.size() < static_cast<std::size_t>(width) * height) return {};
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rows.size() / 3; ++i) {
    // The same colours as the screenshots' files.
    const auto c = phone::display::rgb8_from_rgb565(rgb565[i]);
    rows[3 * i] = c.r;
    rows[3 * i + 1] = c.g;
    rows[3 * i + 2] = c.b;
  }
  // Written as the screenshots' files are (the same libpng call, to
  // memory), so that the page's picture of a moment and a script's shot of
  // it are the same bytes.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> out;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr)) {
    out.resize(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr)) out.resize(size);
    else out.clear();
  }
  png_image_free(&image);
  return out;
}

}  // namespace qmphone::live
