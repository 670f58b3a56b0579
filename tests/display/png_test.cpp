/*
 * Checks saving and loading PNG files, each test in a temporary folder of its own. Pictures are
 * saved and must load back with the same pixels, and grey files written straight through libpng
 * must load as RGBA. BadPngTest keeps the bytes of one good file, damages copies of them and
 * expects an empty result. Refused saves and the size limit on loading come last.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "phone/lib/display/png_io.h"
#include "temp_dir.h"

namespace phone::display {
namespace {

using testing::TempDir;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening cuts an existing file to nothing, so the same name can be reused. The temporary stream
// closes at the end of the statement, and the bytes are on disk before the next load.
void write_all(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each channel has its own formula, so swapped channels or axes show up. Values wrap at 256: 22 *
// 16 = 352 becomes 96. Row 0 and column 0 have alpha 0, mostly with colour still set, which a
// round trip must keep.
Image gradient(int w, int h) {
  Image image = make_image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.at(x, y) = ImagePixel{static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 13),
                                  static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x * y)};
    }
  }
  return image;
}

TEST(PngTest, ScreenPixelsRoundTrip) {
  TempDir dir;
  std::vector<std::uint16_t> screen(132 * 176);
  // The multiplication scatters the values, so that neighbouring pixels differ and a shifted row
  // or column cannot pass.
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
  ASSERT_TRUE(save_png(dir / "screen.png", screen, 132, 176));
  const auto loaded = load_png(dir / "screen.png");
  ASSERT_TRUE(loaded);
  // Loading gives 8-bit RGBA, so the reference is the same screen widened by from_rgb565.
  const Image expected = from_rgb565(screen, 132, 176);
  EXPECT_EQ(loaded->width, 132);
  EXPECT_EQ(loaded->height, 176);
  EXPECT_TRUE(loaded->pixels == expected.pixels);
}

TEST(PngTest, RgbaRoundTripKeepsAlpha) {
  TempDir dir;
  const Image image = gradient(23, 17);
  ASSERT_TRUE(save_png_rgba(dir / "a.png", image));
  const auto loaded = load_png(dir / "a.png");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->width, 23);
  EXPECT_EQ(loaded->height, 17);
  EXPECT_TRUE(loaded->pixels == image.pixels);
}

// Grey, grey with alpha and 16-bit files all come back as RGBA8.
TEST(PngTest, OtherColourTypesLoadAsRgba) {
  TempDir dir;
  const std::uint8_t grey[4] = {0, 85, 170, 255};
  png_image png;
  // libpng wants this struct zeroed and its version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = 2;
  png.height = 2;
  png.format = PNG_FORMAT_GRAY;
  // A row stride of 0 lets libpng work it out from the width. It returns 0 on failure.
  ASSERT_NE(png_image_write_to_file(&png, (dir / "grey.png").c_str(), 0, grey, 0, nullptr), 0);
  const auto loaded = load_png(dir / "grey.png");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->at(1, 0), (ImagePixel{85, 85, 85, 255}));
  EXPECT_EQ(loaded->at(1, 1), (ImagePixel{255, 255, 255, 255}));

  const std::uint8_t grey_alpha[8] = {10, 0, 20, 64, 30, 128, 40, 255};
  // Version and size carry over from the first write; only the layout changes, to two bytes per
  // pixel. The last pair, 40 and 255, is pixel (1, 1).
  png.format = PNG_FORMAT_GA;
  ASSERT_NE(png_image_write_to_file(&png, (dir / "ga.png").c_str(), 0, grey_alpha, 0, nullptr), 0);
  const auto ga = load_png(dir / "ga.png");
  ASSERT_TRUE(ga);
  EXPECT_EQ(ga->at(1, 1), (ImagePixel{40, 40, 40, 255}));
  EXPECT_EQ(ga->at(0, 0).a, 0);
}

class BadPngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(save_png_rgba(dir_ / "good.png", gradient(40, 30)));
    good_ = read_all(dir_ / "good.png");
    // Leaves room for the cuts below and keeps size() - 20 in the corruption loop from wrapping
    // around.
    ASSERT_GT(good_.size(), 100u);
  }
  std::optional<Image> load_bytes(std::span<const std::uint8_t> bytes) {
    write_all(dir_ / "bad.png", bytes);
    return load_png(dir_ / "bad.png");
  }

  TempDir dir_;
  std::vector<std::uint8_t> good_;
};

TEST_F(BadPngTest, TruncatedFilesGiveNothing) {
  // From one byte missing at the end down to an empty file. 8 bytes are just the PNG signature,
  // and 3 are part of it.
  for (std::size_t keep : {good_.size() - 1, good_.size() / 2, std::size_t{40}, std::size_t{8},
                           std::size_t{3}, std::size_t{0}}) {
    EXPECT_FALSE(load_bytes(std::span(good_).first(keep))) << "kept " << keep << " bytes";
    // The same bytes straight from memory, without a file in between.
    EXPECT_FALSE(decode_png(std::span(good_).first(keep))) << "kept " << keep << " bytes";
  }
}

TEST_F(BadPngTest, CorruptFilesGiveNothing) {
  auto flipped = good_;
  // Starting at 60 spares the signature and header, and stopping 20 bytes early spares the end
  // chunk, so only the data between them is damaged.
  for (std::size_t i = 60; i < flipped.size() - 20; i += 7) flipped[i] ^= 0x5A;  // inside the pixel data
  EXPECT_FALSE(load_bytes(flipped));

  auto bad_header = good_;
  // Byte 1 is the P of the PNG signature.
  bad_header[1] = 'X';
  EXPECT_FALSE(load_bytes(bad_header));

  const std::string text = "this is not a picture";
  EXPECT_FALSE(load_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  EXPECT_FALSE(load_png(dir_ / "missing.png"));
  EXPECT_FALSE(load_png(dir_ / ""));  // a folder
}

TEST_F(BadPngTest, OversizedPicturesAreRefused) {
  // The limit applies to loading: saving one pixel too wide succeeds, and only load_png refuses. A
  // side of exactly kMaxPngSide still loads.
  ASSERT_TRUE(save_png_rgba(dir_ / "wide.png", make_image(kMaxPngSide + 1, 1, {1, 2, 3, 4})));
  EXPECT_FALSE(load_png(dir_ / "wide.png"));
  ASSERT_TRUE(save_png_rgba(dir_ / "edge.png", make_image(kMaxPngSide, 2, {1, 2, 3, 4})));
  EXPECT_TRUE(load_png(dir_ / "edge.png"));
}

TEST(PngSaveTest, RefusesWhatCannotBeWritten) {
  TempDir dir;
  std::vector<std::uint16_t> pixels(10 * 10);
  // 10 x 11 needs 110 pixels and there are 100.
  EXPECT_FALSE(save_png(dir / "short.png", pixels, 10, 11));
  EXPECT_FALSE(save_png(dir / "zero.png", pixels, 0, 10));
  EXPECT_FALSE(save_png(dir / "no_such_folder/x.png", pixels, 10, 10));
  EXPECT_FALSE(save_png_rgba(dir / "empty.png", Image{}));
  // The refusal must come before the file is created, so nothing is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "short.png"));
}

}  // namespace
}  // namespace phone::display
