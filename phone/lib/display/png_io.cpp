// libpng's simplified interface does the colour conversions and keeps its
// error jumps inside; each failure simply comes back as a zero result.
#include "phone/lib/display/png_io.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "phone/lib/display/blend.h"

namespace phone::display {
namespace {

// Frees libpng's state on every path out.
class PngImage {
 public:
  PngImage() {
    // libpng requires a zeroed structure with the version set before any other call, and
    // png_image_free does nothing while its internal pointer is null.
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  // A copy would share libpng's internal state, and both destructors would free it.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;

  png_image* get() { return &image_; }
  png_image* operator->() { return &image_; }

 private:
  png_image image_;
};

// The whole file or nullopt. The size limit is applied before the buffer is allocated.
std::optional<std::vector<std::uint8_t>> read_bounded(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > kMaxPngFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after its size was taken reads short and is refused.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

bool write(const std::filesystem::path& file, std::uint32_t format, int width, int height,
           const void* pixels) {
  PngImage png;
  png->width = static_cast<png_uint_32>(width);
  png->height = static_cast<png_uint_32>(height);
  png->format = format;
  // A row stride of 0 means rows packed without padding, so pixels must hold width * height pixels
  // laid out as format says.
  const bool ok = png_image_write_to_file(png.get(), file.c_str(), 0, pixels, 0, nullptr) != 0;
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(file, ec);  // leave no half-written file behind
  }
  return ok;
}

std::uint32_t be32(std::span<const std::uint8_t> b) {
  // Needs at least four bytes. Widening first keeps a top byte of 0x80 or more from shifting into
  // the sign bit of an int.
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// libpng stops reading once it has the pixels, so a file cut anywhere in
// its last chunk would pass; walking the chunks to a whole IEND catches it.
bool ends_with_whole_iend(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kSignature = 8;
  constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
  std::size_t at = kSignature;
  // The caller must pass at least 8 bytes, or this unsigned subtraction would wrap. The length
  // check below keeps at from passing the end, so it cannot wrap later either.
  while (bytes.size() - at >= kChunkOverhead) {
    const std::uint64_t length = be32(bytes.subspan(at, 4));
    // The length counts only a chunk's data. With 30 bytes left, 18 is the largest that fits; a
    // larger one means the chunk was cut off.
    if (length > bytes.size() - at - kChunkOverhead) return false;
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return true;
    at += kChunkOverhead + static_cast<std::size_t>(length);
  }
  return false;
}

}  // namespace

std::optional<Image> decode_png(std::span<const std::uint8_t> bytes) {
  // The size test must come first, since the chunk walk starts after the 8-byte signature.
  if (bytes.size() < 8 || !ends_with_whole_iend(bytes)) return std::nullopt;
  PngImage png;
  if (png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size()) == 0) {
    return std::nullopt;
  }
  // Only the header has been read so far, so an oversized picture is turned away before make_image
  // allocates its pixels.
  if (png->width == 0 || png->height == 0 || png->width > kMaxPngSide ||
      png->height > kMaxPngSide) {
    return std::nullopt;
  }
  // Set between the two read calls, this makes libpng convert whatever the file holds to RGBA
  // while it decodes.
  png->format = PNG_FORMAT_RGBA;
  Image image = make_image(static_cast<int>(png->width), static_cast<int>(png->height));
  // libpng writes four bytes per pixel straight into the vector, in the order of ImagePixel's
  // fields, so the struct must have no padding.
  static_assert(sizeof(ImagePixel) == 4);
  if (png_image_finish_read(png.get(), nullptr, image.pixels.data(), 0, nullptr) == 0) {
    return std::nullopt;
  }
  return image;
}

std::optional<Image> load_png(const std::filesystem::path& file) {
  const auto bytes = read_bounded(file);
  if (!bytes) return std::nullopt;
  return decode_png(*bytes);
}

bool save_png(const std::filesystem::path& file, std::span<const std::uint16_t> rgb565, int width,
              int height) {
  if (width <= 0 || height <= 0) return false;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The loop below reads count pixels; a longer source is accepted and its tail ignored.
  if (rgb565.size() < count) return false;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const Rgb8 c = rgb8_from_rgb565(rgb565[i]);
    rgb.insert(rgb.end(), {c.r, c.g, c.b});
  }
  return write(file, PNG_FORMAT_RGB, width, height, rgb.data());
}

bool save_png_rgba(const std::filesystem::path& file, const Image& image) {
  // libpng gets a bare pointer and no length, so the vector must match the stated size.
  if (!image.valid()) return false;
  return write(file, PNG_FORMAT_RGBA, image.width, image.height, image.pixels.data());
}

}  // namespace phone::display
