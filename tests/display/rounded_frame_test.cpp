/*
 * Checks the shape and colours of rounded_frame on one fixed box over a black canvas, where pixels
 * that are not 0 count as drawn. The pen colours the outline and the brush the inside, and both
 * are opaque in most tests so that the two can be told apart exactly. Drawings stay on the canvas,
 * so a test that compares several clears it to 0 between them.
 */
#include <gtest/gtest.h>

#include "canvas_fixture.h"
#include "phone/lib/display/blend.h"

namespace phone::display {
namespace {

using testing::GuardedScreen;

// Alpha 100 and 0xFF both mean opaque, so red and blue land as the exact values below.
constexpr Rgba kRed{255, 0, 0, 100};
constexpr Rgba kBlue{0, 0, 255, 0xFF};
constexpr std::uint16_t kRed565 = 0xF800;
constexpr std::uint16_t kBlue565 = 0x001F;

// A 40 x 30 box, corners inclusive.
constexpr int kX1 = 10, kY1 = 10, kX2 = 49, kY2 = 39;

class RoundedFrameTest : public ::testing::Test {
 protected:
  void frame(int rx, int ry, const Rgba* pen, const Rgba* brush) {
    screen_.canvas.rounded_frame(kX1, kY1, kX2, kY2, rx, ry, 0, pen, brush);
  }
  std::uint16_t at(int x, int y) const { return screen_.canvas.pixel(x, y); }
  // Holds only on a black ground and with colours that do not themselves come out as 0.
  bool drawn(int x, int y) const { return at(x, y) != 0; }

  // The drawn pixels, as a mask.
  std::vector<bool> mask() const {
    // One entry per canvas pixel, row by row, so masks of two drawings compare directly and a mask
    // index is also a pixel index.
    std::vector<bool> m;
    for (auto p : screen_.canvas.pixels()) m.push_back(p != 0);
    return m;
  }

  GuardedScreen screen_;
};

TEST_F(RoundedFrameTest, LargeRadiusLeavesCornersAndFillsInside) {
  frame(10, 10, &kRed, &kBlue);
  // The four corners, then points just outside the curve. Two pixels in from the corner is 8 and 8
  // from the curve's centre, about 11.3 away, beyond the radius of 10.
  for (auto [x, y] : {std::pair{kX1, kY1}, {kX2, kY1}, {kX1, kY2}, {kX2, kY2}, {kX1 + 2, kY1 + 2},
                      {kX2 - 2, kY2 - 2}, {kX1 + 6, kY1}, {kX1, kY1 + 6}}) {
    EXPECT_FALSE(drawn(x, y)) << x << "," << y;
  }
  EXPECT_EQ(at(30, 25), kBlue565);
  // One step inside the edge it is brush already, so the outline is one pixel wide.
  EXPECT_EQ(at(kX1 + 1, 25), kBlue565);
  EXPECT_EQ(at(30, kY1 + 1), kBlue565);
  // Straight edges of the outline, and nothing outside the box.
  EXPECT_EQ(at(kX1, 25), kRed565);
  EXPECT_EQ(at(kX2, 25), kRed565);
  EXPECT_EQ(at(30, kY1), kRed565);
  EXPECT_EQ(at(30, kY2), kRed565);
  EXPECT_FALSE(drawn(kX1 - 1, 25));
  EXPECT_FALSE(drawn(30, kY2 + 1));
  EXPECT_TRUE(screen_.margins_intact());
}

// The outline is exactly the shape's pixels that touch the outside, so it
// is closed around the curve and one pixel thin; the shape is symmetric.
TEST_F(RoundedFrameTest, OutlineIsTheClosedBorderOfTheShape) {
  // A round corner, a tall narrow one, a wide flat one close to half the box's width, and almost
  // none.
  for (auto [rx, ry] : {std::pair{10, 10}, {3, 12}, {19, 2}, {1, 0}}) {
    // Each shape needs a black canvas, or pixels of the one before would count as drawn.
    std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
    frame(rx, ry, &kRed, &kBlue);
    // One pixel beyond the box on each side, so that anything drawn just outside is compared too.
    for (int y = kY1 - 1; y <= kY2 + 1; ++y) {
      for (int x = kX1 - 1; x <= kX2 + 1; ++x) {
        // The mirrored column is 59 - x, which swaps 10 and 49. Rows mirror the same way with 49 -
        // y.
        ASSERT_EQ(drawn(x, y), drawn(kX1 + kX2 - x, y)) << rx << "/" << ry << " at " << x << "," << y;
        ASSERT_EQ(drawn(x, y), drawn(x, kY1 + kY2 - y)) << rx << "/" << ry << " at " << x << "," << y;
        if (!drawn(x, y)) continue;
        // Only the four direct neighbours count. A pixel that meets the outside just at a corner
        // belongs to the brush, which keeps the outline thin on the curve.
        const bool border = !drawn(x - 1, y) || !drawn(x + 1, y) || !drawn(x, y - 1) || !drawn(x, y + 1);
        ASSERT_EQ(at(x, y), border ? kRed565 : kBlue565) << rx << "/" << ry << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(RoundedFrameTest, PenOrBrushAloneDrawTheirPartOfTheSameShape) {
  frame(10, 10, &kRed, &kBlue);
  const auto both = mask();
  // Kept before the canvas is cleared, as it tells which pixels were pen and which were brush.
  std::vector<std::uint16_t> with_both(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end());

  std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
  frame(10, 10, nullptr, &kBlue);
  EXPECT_EQ(mask(), both) << "a brush alone fills the whole shape";
  EXPECT_EQ(screen_.changed(), std::count(both.begin(), both.end(), true));

  std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
  frame(10, 10, &kRed, nullptr);
  for (std::size_t i = 0; i < both.size(); ++i) {
    // Without a brush the outline stays where it was and the inside stays black.
    const std::uint16_t expected = with_both[i] == kRed565 ? kRed565 : 0;
    ASSERT_EQ(screen_.canvas.pixels()[i], expected) << i;
  }

  std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
  const Rgba clear{255, 255, 255, 0};
  // An alpha of 0 must draw as little as a null pen or brush.
  frame(10, 10, &clear, &clear);
  frame(10, 10, nullptr, nullptr);
  EXPECT_EQ(screen_.changed(), 0);
}

// The popup fades in with the same colour as pen and brush: each pixel is
// blended once, so the frame is even, without a darker rim.
TEST_F(RoundedFrameTest, TranslucentPenAndBrushBlendEachPixelOnce) {
  const Rgba fade{255, 255, 255, 50};
  frame(10, 10, &fade, &fade);
  // White at 50% over black gives 16, 32, 16. A second blend on the rim would give a brighter
  // value and fail the comparison.
  const std::uint16_t once = blend_rgb565(0, fade);
  for (auto p : screen_.canvas.pixels()) {
    if (p != 0) {
      ASSERT_EQ(p, once);
    }
  }
}

TEST_F(RoundedFrameTest, RadiusIsClampedToHalfTheBox) {
  // Half of 40 x 30 is 20 x 15, the largest radii the box can take. The huge ones below must come
  // down to the same shape, each axis to its own half.
  frame(20, 15, &kRed, &kBlue);
  const auto half_box = mask();
  std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
  frame(1000, 100000, &kRed, &kBlue);
  EXPECT_EQ(mask(), half_box);
  std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
  frame(-5, -5, &kRed, &kBlue);
  EXPECT_TRUE(drawn(kX1, kY1)) << "a negative radius is a square corner";
}

TEST_F(RoundedFrameTest, ZeroRadiusOrThinBoxIsFilledSolid) {
  // The soft-key bar: rounding 1 across, 0 down.
  screen_.canvas.rounded_frame(0, 156, 131, 175, 1, 0, 0, &kBlue, &kBlue);
  // All 132 x 20 pixels are set, corners included: a radius of 0 in one direction makes them
  // square.
  EXPECT_EQ(screen_.changed(), 132 * 20);
  // One pixel wide: a vertical line of pen.
  screen_.canvas.rounded_frame(5, 5, 5, 9, 4, 4, 0, &kRed, &kBlue);
  // In a box one pixel wide each pixel touches the outside, so the pen takes them all and the
  // brush gets none. The bar drawn before lies far below these rows.
  for (int y = 5; y <= 9; ++y) EXPECT_EQ(at(5, y), kRed565);
  EXPECT_FALSE(drawn(5, 4));
  EXPECT_FALSE(drawn(5, 10));
  EXPECT_TRUE(screen_.margins_intact());
}

}  // namespace
}  // namespace phone::display
