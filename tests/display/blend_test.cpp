/*
 * Checks how colours mix into 16-bit RGB565 pixels. A table pins single mixes of blend_rgb565 to
 * worked-out values, and its 50% white over black is the value the canvas fill must give too.
 * PenBlend, built once for a pen, is then compared with blend_rgb565 for many grounds and
 * coverages. Alpha is a percentage throughout, with values above 100 counting as opaque.
 */
#include <gtest/gtest.h>

#include <memory>

#include "phone/lib/display/blend.h"
#include "phone/lib/display/canvas.h"

namespace phone::display {
namespace {

constexpr std::uint16_t kBlack = 0x0000;
constexpr std::uint16_t kWhite = 0xFFFF;

// The alpha here replaces the colour's own, which the table leaves at 0. Example of the rounding
// at 100%: 8, 128, 250 scale to 0.97 of 31, 31.6 of 63 and 30.4 of 31, so 1, 32 and 30 are
// expected.
struct BlendCase {
  std::uint8_t alpha;
  std::uint16_t dst;
  Rgba colour;
  std::uint16_t expected;
};

class BlendTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendTest, MixesToNearestLevel) {
  const BlendCase& c = GetParam();
  EXPECT_EQ(blend_rgb565(c.dst, Rgba{c.colour.r, c.colour.g, c.colour.b, c.alpha}), c.expected)
      << "alpha " << int{c.alpha};
}

// White over black at 50% is 15.5 of 31 (rounds to 16) and 31.5 of 63
// (rounds to 32): one rounding of the exact mix, not of a truncated 8-bit one.
INSTANTIATE_TEST_SUITE_P(
    Alphas, BlendTest,
    ::testing::Values(BlendCase{0, kBlack, {255, 255, 255, 0}, kBlack},
                      BlendCase{0, 0x1234, {255, 0, 0, 0}, 0x1234},
                      BlendCase{50, kBlack, {255, 255, 255, 0}, (16 << 11) | (32 << 5) | 16},
                      BlendCase{50, kWhite, {0, 0, 0, 0}, (16 << 11) | (32 << 5) | 16},
                      BlendCase{100, kBlack, {255, 255, 255, 0}, kWhite},
                      BlendCase{255, kBlack, {255, 255, 255, 0}, kWhite},
                      BlendCase{101, kWhite, {255, 0, 0, 0}, 0xF800},
                      BlendCase{100, kWhite, {8, 128, 250, 0}, (1 << 11) | (32 << 5) | 30},
                      // 70% red over blue: red 21.7 -> 22, blue 9.3 -> 9.
                      BlendCase{70, 0x001F, {255, 0, 0, 0}, (22 << 11) | 9},
                      BlendCase{25, kBlack, {255, 255, 255, 0}, (8 << 11) | (16 << 5) | 8}));

TEST(OpacityTest, PercentScaleWithEverythingFromHundredOpaque) {
  // The value is taken as it stands up to 100 and capped there, so 0xFF gives 100.
  EXPECT_EQ(opacity_percent({0, 0, 0, 0}), 0);
  EXPECT_EQ(opacity_percent({0, 0, 0, 70}), 70);
  EXPECT_EQ(opacity_percent({0, 0, 0, 100}), 100);
  EXPECT_EQ(opacity_percent({0, 0, 0, 0xFF}), 100);
  EXPECT_TRUE(is_transparent({1, 2, 3, 0}));
  EXPECT_TRUE(is_opaque({1, 2, 3, 0xFF}));
}

TEST(Rgb565Test, ExpandsAndPacksBackUnchanged) {
  // The counter is 32 bits wide; a 16-bit one would wrap at 0xFFFF and the loop would never end.
  for (std::uint32_t p = 0; p <= 0xFFFF; ++p) {
    const Rgb8 c = rgb8_from_rgb565(static_cast<std::uint16_t>(p));
    ASSERT_EQ(rgb565_from_rgb8(c.r, c.g, c.b), p);
  }
  // The round trip could also hold if 31 became 248, with the low bits left empty. White must
  // reach the full 255.
  const Rgb8 white = rgb8_from_rgb565(kWhite);
  EXPECT_EQ(white.r, 255);
  EXPECT_EQ(white.g, 255);
  EXPECT_EQ(white.b, 255);
}

TEST(CanvasBlendTest, FillRectBlendsEachPixelOnce) {
  std::vector<std::uint16_t> pixels(4 * 3, kBlack);
  Canvas canvas(pixels, 4, 3);
  // Both corners are inclusive, so columns 1 to 2 of rows 0 to 1 change. Blending a pixel twice
  // would raise red from 16 to about 24.
  canvas.fill_rect(1, 0, 2, 1, Rgba{255, 255, 255, 50});
  const std::uint16_t half = (16 << 11) | (32 << 5) | 16;
  const std::vector<std::uint16_t> expected = {kBlack, half,   half,   kBlack,  //
                                               kBlack, half,   half,   kBlack,  //
                                               kBlack, kBlack, kBlack, kBlack};
  EXPECT_EQ(pixels, expected);
}

TEST(PenBlendTest, GivesWhatEachBlendGives) {
  for (const Rgba pen : {Rgba{255, 255, 255, 100}, Rgba{10, 200, 30, 40}, Rgba{0, 0, 0, 0xFF}, Rgba{77, 1, 254, 1}}) {
    const auto blend = std::make_unique<PenBlend>(pen);
    // A step of 7 keeps the run short. Being odd, it still takes the low bits of the ground
    // through all their values.
    for (std::uint32_t dst = 0; dst < 0x10000; dst += 7)
      for (int coverage = 0; coverage < 256; ++coverage)
        ASSERT_EQ((*blend)(static_cast<std::uint16_t>(dst), static_cast<std::uint8_t>(coverage)),
                  blend_rgb565(static_cast<std::uint16_t>(dst), pen.r, pen.g, pen.b,
                               weight_of_coverage(static_cast<std::uint8_t>(coverage), pen)))
            << dst << " " << coverage;
  }
}

}  // namespace
}  // namespace phone::display
