// Programs pass whatever coordinates they like; nothing may reach outside
// the canvas (run under ASan, and the buffer's margins hold a marker).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "canvas_fixture.h"
#include "phone/lib/display/font_set.h"
#include "phone/lib/display/image.h"

namespace phone::display {
namespace {

using testing::GuardedScreen;

// Kept in 64 bits so that x2 - x1 does not overflow when the corners are INT_MIN and INT_MAX.
struct WildBox {
  std::int64_t x1, y1, x2, y2;
};

// Boxes that cross an edge, lie wholly outside, have their corners swapped or span the whole int
// range.
constexpr WildBox kWildBoxes[] = {
    {-50, -50, 10, 10},
    {120, 170, 500, 500},
    {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    {100, 20, 10, 150},  // x2 < x1
    {-1, -1, -1, -1},
    {131, 175, 131, 175},
    {132, 0, 200, 175},
    {0, 176, 131, 300},
    {-100000, 5, 100000, 6},
};

constexpr Rgba kPen{255, 255, 0, 100};
constexpr Rgba kBrush{0, 128, 255, 70};

// Each case gets a new fixture, so the margins hold only markers when it starts.
class ClippingTest : public ::testing::TestWithParam<WildBox> {
 protected:
  GuardedScreen screen_;
};

TEST_P(ClippingTest, FramesAndFillsStayOnTheCanvas) {
  const WildBox b = GetParam();
  screen_.canvas.fill_rect(b.x1, b.y1, b.x2, b.y2, kPen);
  // Square corners, ordinary radii, radii larger than the box and a negative one.
  for (std::int64_t r : {0LL, 1LL, 7LL, 100LL, static_cast<long long>(INT_MAX), -3LL}) {
    screen_.canvas.rounded_frame(b.x1, b.y1, b.x2, b.y2, r, r, 0xFFFFFFFF, &kPen, &kBrush);
  }
  EXPECT_TRUE(screen_.margins_intact());
}

TEST_P(ClippingTest, PicturesStayOnTheCanvas) {
  const WildBox b = GetParam();
  const Image image = make_image(40, 30, ImagePixel{255, 0, 0, 128});
  const std::vector<std::uint16_t> snapshot(40 * 30, 0x1234);
  // Both corners serve as top-left positions. At INT_MAX, adding the width of 40 in int arithmetic
  // would overflow.
  screen_.canvas.draw_image(b.x1, b.y1, image);
  screen_.canvas.draw_image(b.x2, b.y2, image);
  screen_.canvas.blit_rgb565(b.x1, b.y1, 40, 30, snapshot);
  // The first box asks for 60 x 30 = 1800 pixels from a source of 1200. For the boxes with swapped
  // corners the width is negative.
  screen_.canvas.blit_rgb565(b.x2, b.y1, b.x2 - b.x1, 30, snapshot);  // sizes larger than the source
  screen_.canvas.blit_rgb565(b.x1, b.y2, -40, 30, snapshot);
  EXPECT_TRUE(screen_.margins_intact());
}

TEST_P(ClippingTest, TextStaysOnTheCanvas) {
  const WildBox b = GetParam();
  const FontSet& fonts = shared_font_set();
  // Empty lines and a run of 300 letters, far wider than the screen, push the text past the right
  // and bottom edges.
  const std::u16string text = u"Привет, мир!\nWide W W W\n\n" + std::u16string(300, u'Ж');
  for (int font : {0, 1, 7, 8, -1, 1000}) {
    fonts.draw_text(screen_.canvas, text, b.x1, b.y1, b.x2, b.y2, font, 0, &kPen, &kBrush);
  }
  EXPECT_TRUE(screen_.margins_intact());
}

INSTANTIATE_TEST_SUITE_P(WildBoxes, ClippingTest, ::testing::ValuesIn(kWildBoxes));

TEST(CanvasSizeTest, ShortBufferShrinksTheCanvasToWholeRows) {
  // 37 pixels hold three whole rows of 10. The seven left over belong to no row and must stay 0,
  // which the count of 30 below confirms.
  std::vector<std::uint16_t> pixels(10 * 3 + 7, 0);
  Canvas canvas(pixels, 10, 5);
  EXPECT_EQ(canvas.width(), 10);
  EXPECT_EQ(canvas.height(), 3);
  canvas.fill_rect(0, 0, 100, 100, Rgba{255, 255, 255, 100});
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFF), 30);

  // Zero and negative sides leave no area, and neither does 100 x 1, as 37 pixels do not hold one
  // such row.
  for (auto [w, h] : {std::pair{0, 5}, {-3, 5}, {5, -1}, {100, 1}}) {
    Canvas empty(pixels, w, h);
    EXPECT_EQ(empty.width() * empty.height(), 0) << w << "x" << h;
    empty.fill_rect(0, 0, 5, 5, Rgba{1, 2, 3, 100});
    empty.rounded_frame(0, 0, 5, 5, 1, 1, 0, &kPen, &kBrush);
    // The buffer's first pixel is 0xFFFF by now, so 0 shows that an empty canvas does not read it.
    EXPECT_EQ(empty.pixel(0, 0), 0);
  }
}

TEST(BlitTest, CopiesClippedRowsOfTheSnapshot) {
  GuardedScreen screen(8, 4);
  std::vector<std::uint16_t> src(3 * 2);
  // Numbered from 1, so that each source pixel differs from the black ground.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint16_t>(i + 1);
  screen.canvas.blit_rgb565(-1, 3, 3, 2, src);  // one column off the left, one row off the bottom
  // Source column 0 falls at x = -1, so the row 1, 2, 3 shows only 2 and 3.
  EXPECT_EQ(screen.canvas.pixel(0, 3), 2);
  EXPECT_EQ(screen.canvas.pixel(1, 3), 3);
  EXPECT_EQ(screen.changed(), 2);
  // A source with fewer pixels than w x h gives only its whole rows.
  screen.canvas.blit_rgb565(4, 0, 3, 5, src);
  // Six pixels make two rows of three, not the five asked for. The second row starts with 4, and
  // the row below stays black.
  EXPECT_EQ(screen.canvas.pixel(4, 1), 4);
  EXPECT_EQ(screen.canvas.pixel(4, 2), 0);
  EXPECT_TRUE(screen.margins_intact());
}

}  // namespace
}  // namespace phone::display
