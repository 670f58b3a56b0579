/*
 * Checks RGBA pictures held in memory: copying one into another, laying one over another by alpha,
 * building one from RGB565 pixels, drawing one on a canvas and writing a caption on one. Two alpha
 * scales meet here: an ImagePixel runs from 0 to 255, while the Rgba of a caption is a percentage.
 */
#include <gtest/gtest.h>

#include <climits>

#include "canvas_fixture.h"
#include "phone/lib/display/caption.h"
#include "phone/lib/display/image.h"

namespace phone::display {
namespace {

constexpr ImagePixel kRed{255, 0, 0, 255};
constexpr ImagePixel kClear{};

TEST(ImageTest, BlitReplacesClippedPixels) {
  Image sheet = make_image(4, 3, ImagePixel{0, 0, 255, 255});
  const Image tile = make_image(2, 2, ImagePixel{255, 0, 0, 10});
  blit(sheet, 3, -1, tile);  // only its bottom-left pixel lands
  // The alpha of 10 arrives as it is: blit replaces the pixel, where compose would mix it.
  EXPECT_EQ(sheet.at(3, 0), (ImagePixel{255, 0, 0, 10}));
  EXPECT_EQ(sheet.at(3, 1), (ImagePixel{0, 0, 255, 255}));
  EXPECT_EQ(sheet.at(2, 0), (ImagePixel{0, 0, 255, 255}));
  // Far left, just past the right edge, just below the bottom, and positions where adding the
  // tile's size to an int would overflow.
  for (auto [x, y] : {std::pair{-100, 0}, {4, 0}, {0, 3}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}) {
    Image copy = sheet;
    blit(copy, x, y, tile);
    EXPECT_TRUE(copy.pixels == sheet.pixels) << x << "," << y;
  }
  EXPECT_FALSE(make_image(0, 5).valid());
  EXPECT_FALSE(make_image(5, -1).valid());
}

TEST(ImageTest, ComposeLaysAlphaOver) {
  Image image = make_image(3, 1, ImagePixel{0, 0, 255, 255});
  image.at(2, 0) = kClear;
  Image half = make_image(3, 1, ImagePixel{255, 0, 0, 128});
  compose(image, 0, 0, half);
  // 128 / 255 is just over half, so red gets 128 and blue keeps 127. The ground is opaque and
  // stays so.
  EXPECT_EQ(image.at(0, 0), (ImagePixel{128, 0, 127, 255}));
  EXPECT_EQ(image.at(2, 0), (ImagePixel{255, 0, 0, 128})) << "over nothing it is itself";

  // Half over half: alpha 1 - 0.5 * 0.5, the colour weighted 2:1.
  Image under = make_image(1, 1, ImagePixel{0, 0, 255, 128});
  compose(under, 0, 0, make_image(1, 1, ImagePixel{255, 0, 0, 128}));
  // 128 + 128 * 127 / 255 is 191.75, rounded to 192. Red's share of that is 128 / 191.75, about
  // 170 of 255.
  EXPECT_EQ(under.at(0, 0).a, 192);
  EXPECT_NEAR(under.at(0, 0).r, 170, 1);
  EXPECT_NEAR(under.at(0, 0).b, 85, 1);
}

TEST(ImageTest, FromRgb565NeedsEnoughPixels) {
  const std::vector<std::uint16_t> pixels = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  const Image image = from_rgb565(pixels, 2, 2);
  ASSERT_TRUE(image.valid());
  EXPECT_EQ(image.at(0, 0), kRed);
  EXPECT_EQ(image.at(1, 0), (ImagePixel{0, 255, 0, 255}));
  EXPECT_EQ(image.at(1, 1), (ImagePixel{255, 255, 255, 255}));
  // 3 x 2 needs six pixels and there are four.
  EXPECT_FALSE(from_rgb565(pixels, 3, 2).valid());
  EXPECT_FALSE(from_rgb565(pixels, 0, 2).valid());
}

TEST(ImageTest, DrawImageBlendsItsAlphaOntoTheCanvas) {
  testing::GuardedScreen screen(4, 1);
  Image image = make_image(3, 1, kRed);
  image.at(1, 0).a = 128;
  image.at(2, 0).a = 0;
  screen.canvas.draw_image(1, 0, image);
  EXPECT_EQ(screen.canvas.pixel(0, 0), 0);
  EXPECT_EQ(screen.canvas.pixel(1, 0), 0xF800);
  EXPECT_EQ(screen.canvas.pixel(2, 0), 16 << 11);  // 128/255 of 31 is 15.56
  // This is where the picture's third pixel lands; with alpha 0 it leaves the ground alone.
  EXPECT_EQ(screen.canvas.pixel(3, 0), 0);
}

TEST(CaptionTest, Utf8CaptionDrawsInsideTheLineOnAnImage) {
  const FontSet& fonts = shared_font_set();
  Image image = make_image(80, 20);
  draw_caption(image, fonts, "Шаг 3: попап", 2, 3, 7, Rgba{255, 255, 255, 100});
  const int w = fonts.text_width(u"Шаг 3: попап", 7);
  const int h = fonts.height(7);
  int drawn = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The picture starts fully transparent, so alpha 0 means the caption did not touch the
      // pixel.
      if (image.at(x, y).a == 0) continue;
      ++drawn;
      EXPECT_TRUE(x >= 2 && x < 2 + w && y >= 3 && y < 3 + h) << x << "," << y;
      // Soft letter edges must show in the alpha alone; the colour stays that of the pen.
      EXPECT_EQ(image.at(x, y).r, 255);
    }
  }
  EXPECT_GT(drawn, 30);
  Image empty;
  // Nothing to compare: the call only has to return from a picture without pixels.
  draw_caption(empty, fonts, "x", 0, 0, 7, Rgba{255, 255, 255, 100});
}

}  // namespace
}  // namespace phone::display
