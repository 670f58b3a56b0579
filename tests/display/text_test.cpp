/*
 * Checks how FontSet measures and draws text. The tests measure a text, draw it in white on a
 * black canvas and compare the pixels found by drawn_box with what the measurements promise. The
 * TextAgainTest group makes font sets of its own, because it compares one that has drawn before
 * with one that has not. The last tests load bad font files and expect a FontError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>

#include "canvas_fixture.h"
#include "phone/lib/display/blend.h"
#include "phone/lib/display/font_set.h"
#include "phone/lib/display/font_sizes.h"
#include "temp_dir.h"

namespace phone::display {
namespace {

using testing::GuardedScreen;

constexpr Rgba kWhite{255, 255, 255, 100};

// Where a drawing changed the canvas.
Box drawn_box(const Canvas& canvas) {
  // Starts inside out, so the first pixel found sets all four sides. A canvas without a drawing
  // returns it unchanged, which the tests catch with empty().
  Box b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (canvas.pixel(x, y) == 0) continue;
      b = Box{std::min<std::int64_t>(b.x1, x), std::min<std::int64_t>(b.y1, y),
              std::max<std::int64_t>(b.x2, x), std::max<std::int64_t>(b.y2, y)};
    }
  }
  return b;
}

// Each test starts with a black screen, which drawn_box relies on; tests that draw several times
// clear it themselves.
class TextTest : public ::testing::Test {
 protected:
  const FontSet& fonts_ = shared_font_set();
  GuardedScreen screen_;
};

TEST_F(TextTest, SmallFontFitsTheLineBelowTheSoftKeys) {
  EXPECT_GE(fonts_.height(kFontSmall), 10);
  EXPECT_LE(fonts_.height(kFontSmall), 11);
  EXPECT_GT(fonts_.height(kFontLarge), fonts_.height(kFontMedium));
  EXPECT_GT(fonts_.height(kFontMedium), fonts_.height(kFontSmall));
  EXPECT_GT(fonts_.height(kFontSmall), fonts_.height(kFontTiny));
  EXPECT_EQ(fonts_.height(12345), fonts_.height(kFontSmall)) << "unknown numbers use the small font";
  EXPECT_EQ(fonts_.text_width(u"Привет", -7), fonts_.text_width(u"Привет", kFontSmall));
}

TEST_F(TextTest, CyrillicDrawsInsideTheBoxTheMetricsGive) {
  for (int font : {kFontLarge, kFontMedium, kFontSmall, kFontTiny}) {
    // The fonts share one screen, so a larger one's pixels would otherwise widen the box of the
    // next.
    std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
    const int w = fonts_.text_width(u"Привет", font);
    const int h = fonts_.height(font);
    // An unbounded box, so only the text itself limits where pixels go.
    fonts_.draw_text(screen_.canvas, u"Привет", 20, 30, 131, 175, font, 0, &kWhite, nullptr);
    const Box drawn = drawn_box(screen_.canvas);
    ASSERT_FALSE(drawn.empty()) << "font " << font;
    // The first letter may start one pixel in, as a glyph can have a little space on its left.
    EXPECT_GE(drawn.x1, 20) << "font " << font;
    EXPECT_LE(drawn.x1, 21) << "font " << font;
    EXPECT_LT(drawn.x2, 20 + w) << "font " << font;
    // The last column drawn is one to three pixels short of the measured end. With a width of 40
    // it would be 57, 58 or 59.
    EXPECT_GE(drawn.x2, 20 + w - 3) << "font " << font;
    EXPECT_GE(drawn.y1, 30) << "font " << font;
    EXPECT_LT(drawn.y2, 30 + h) << "font " << font;
    // "р" reaches below the baseline, capitals nearly to the top.
    EXPECT_GT(drawn.y2, 30 + fonts_.ascent(font)) << "font " << font;
    EXPECT_LE(drawn.y1, 30 + h / 3) << "font " << font;
  }
}

TEST_F(TextTest, WidthGrowsWithEachLetter) {
  const std::u16string word = u"Привет";
  int previous_width = 0;
  std::int64_t previous_right = 0;
  for (std::size_t n = 1; n <= word.size(); ++n) {
    std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
    // Prefixes of one to six letters. Each must both measure wider and reach further right than
    // the one before, so neither the width nor the drawing can drop a letter.
    const auto part = std::u16string_view(word).substr(0, n);
    const int w = fonts_.text_width(part, kFontSmall);
    EXPECT_GT(w, previous_width) << n;
    fonts_.draw_text(screen_.canvas, part, 0, 0, 131, 175, kFontSmall, 0, &kWhite, nullptr);
    const Box drawn = drawn_box(screen_.canvas);
    EXPECT_GT(drawn.x2, previous_right) << n;
    previous_width = w;
    previous_right = drawn.x2;
  }
  EXPECT_EQ(fonts_.text_width(u"", kFontSmall), 0);
}

TEST_F(TextTest, ClippedToItsBox) {
  // Half the word's width and half a line's height.
  const int w = fonts_.text_width(u"Привет", kFontSmall);
  const int h = fonts_.height(kFontSmall);
  // The box is inclusive, so pixels on 10 + w / 2 and 10 + h / 2 themselves are allowed.
  fonts_.draw_text(screen_.canvas, u"Привет", 10, 10, 10 + w / 2, 10 + h / 2, kFontSmall, 0,
                   &kWhite, nullptr);
  const Box drawn = drawn_box(screen_.canvas);
  ASSERT_FALSE(drawn.empty());
  EXPECT_LE(drawn.x2, 10 + w / 2);
  EXPECT_LE(drawn.y2, 10 + h / 2);
  EXPECT_GE(drawn.x1, 10);
  EXPECT_GE(drawn.y1, 10);
}

TEST_F(TextTest, NewlineStartsTheNextLineOneHeightDown) {
  const int h = fonts_.height(kFontSmall);
  const std::u16string_view text = u"Новые события!\nмир";
  // The width of a text is that of its widest line, here the first. A line break adds nothing to
  // it, not even at the end.
  EXPECT_EQ(fonts_.text_width(text, kFontSmall), fonts_.text_width(u"Новые события!", kFontSmall));
  EXPECT_EQ(fonts_.text_width(u"Новые события!\n", kFontSmall),
            fonts_.text_width(u"Новые события!", kFontSmall));
  EXPECT_EQ(fonts_.text_height(text, kFontSmall), 2 * h);

  // The reference: the word alone, placed by hand one line down. The text with the break must then
  // give exactly these pixels, so it has to return to the left edge as well.
  fonts_.draw_text(screen_.canvas, u"мир", 4, 4 + h, 131, 175, kFontSmall, 0, &kWhite, nullptr);
  const std::vector<std::uint16_t> alone(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end());
  std::fill(screen_.canvas.pixels().begin(), screen_.canvas.pixels().end(), 0);
  fonts_.draw_text(screen_.canvas, u"\nмир", 4, 4, 131, 175, kFontSmall, 0, &kWhite, nullptr);
  EXPECT_TRUE(std::equal(alone.begin(), alone.end(), screen_.canvas.pixels().begin()));
}

TEST_F(TextTest, BrushFillsTheBoxAndPenOpacityScalesTheLetters) {
  const Rgba brush{0, 0, 255, 100};
  fonts_.draw_text(screen_.canvas, u"Ж", 5, 5, 24, 19, kFontSmall, 0, nullptr, &brush);
  // Columns 5 to 24 and rows 5 to 19 make 20 x 15 = 300 pixels, all filled by the brush.
  EXPECT_EQ(screen_.changed(), 20 * 15) << "inclusive box, no letters without a pen";
  EXPECT_EQ(screen_.canvas.pixel(24, 19), 0x001F);
  EXPECT_EQ(screen_.canvas.pixel(25, 19), 0);

  // The same text at 50% and at full opacity: no pixel brighter at 50%,
  // and the brightest one clearly dimmer.
  GuardedScreen full, half;
  const Rgba dim{255, 255, 255, 50};
  fonts_.draw_text(full.canvas, u"Ж", 5, 5, 40, 40, kFontLarge, 0, &kWhite, nullptr);
  fonts_.draw_text(half.canvas, u"Ж", 5, 5, 40, 40, kFontLarge, 0, &dim, nullptr);
  EXPECT_GT(half.changed(), 0);
  EXPECT_LE(half.changed(), full.changed()) << "faint edges may round away at 50%";
  std::uint16_t brightest = 0;
  for (std::size_t i = 0; i < full.canvas.pixels().size(); ++i) {
    // The shift leaves red, the top five bits. The letters are white, so it stands for their
    // brightness on a scale of 0 to 31.
    ASSERT_LE(half.canvas.pixels()[i] >> 11, full.canvas.pixels()[i] >> 11) << i;
    brightest = std::max<std::uint16_t>(brightest, half.canvas.pixels()[i] >> 11);
  }
  // A pixel the letter covers fully: half of 31 is 15.5, rounded to 16.
  EXPECT_EQ(brightest, 16);

  const Rgba clear{255, 255, 255, 0};
  GuardedScreen none;
  fonts_.draw_text(none.canvas, u"Ж", 5, 5, 40, 40, kFontLarge, 0, &clear, &clear);
  EXPECT_EQ(none.changed(), 0);
}

// Texts drawn again are copied from what the font set kept of the last
// drawing; whatever it kept, the pixels must be those of a first drawing on
// the same ground.
TEST(TextAgainTest, MatchesAFirstDrawingOnTheSameGround) {
  // Both are used as brushes. The faint one lets the ground through, so its result depends on what
  // lies under the box, while the opaque one hides it.
  const Rgba opaque{10, 200, 30, 100};
  const Rgba faint{10, 200, 30, 40};
  struct Case {
    const char* name;
    const Rgba* brush;
    std::uint16_t second_ground;  // 0: a gradient
    std::int64_t x;               // < 0: the box leaves the canvas
  };
  // On an unchanged ground, copying the old pixels would do. On a new one the soft letter edges,
  // and a faint brush, have to be mixed again. The last case starts at x = -6 and loses its left
  // part.
  const Case cases[] = {
      {"no brush, same ground", nullptr, 0x1234, 10},
      {"no brush, new ground", nullptr, 0x7BEF, 10},
      {"no brush, gradient ground", nullptr, 0, 10},
      {"faint brush, new ground", &faint, 0x7BEF, 10},
      {"opaque brush, new ground", &opaque, 0x7BEF, 10},
      {"box leaves the canvas", nullptr, 0x7BEF, -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so nothing kept from an earlier one can help or spoil the result.
    FontSet again;  // draws twice
    FontSet first;  // draws once, on the second ground
    const std::u16string text = u"Друзья:12";
    const int w = again.text_width(text, kFontSmall), h = again.height(kFontSmall);
    GuardedScreen a(kScreenWidth, kScreenHeight, 0x1234), b(kScreenWidth, kScreenHeight, 0x1234);
    // Only the first canvas gets this drawing. It gives the font set something to keep before the
    // ground changes.
    again.draw_text(a.canvas, text, c.x, 20, c.x + w, 20 + h, kFontSmall, 0, &kWhite, c.brush);
    // Repaints the whole canvas and so wipes the first drawing. In the gradient neighbouring
    // pixels differ, so a result that assumes one ground colour for the whole box cannot match.
    auto ground = [&](Canvas& canvas) {
      for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
          canvas.pixels()[static_cast<std::size_t>(y * canvas.width() + x)] =
              c.second_ground ? c.second_ground : static_cast<std::uint16_t>(x * 97 + y * 31);
    };
    ground(a.canvas);
    ground(b.canvas);
    again.draw_text(a.canvas, text, c.x, 20, c.x + w, 20 + h, kFontSmall, 0, &kWhite, c.brush);
    first.draw_text(b.canvas, text, c.x, 20, c.x + w, 20 + h, kFontSmall, 0, &kWhite, c.brush);
    // Compares the whole buffers, margins included, so a stray write beside the canvas fails too.
    EXPECT_TRUE(std::equal(a.buffer.begin(), a.buffer.end(), b.buffer.begin()));
    EXPECT_TRUE(a.margins_intact());
  }
}

TEST(TextAgainTest, ManyTextsStillDrawAsAtFirst) {
  // More texts than are kept, drawn in turns: the ones kept, the ones
  // dropped and the ones kept again must all draw as a first drawing does.
  FontSet again;
  GuardedScreen a, b;
  // Later rounds ask again for texts drawn in earlier ones, after many others came in between.
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 90; ++n) {
      // One digit and then up to eight sevens, which makes 90 different texts: n = 23 gives a 3
      // and two sevens.
      const std::u16string text = u"Фото:" + std::u16string(1, static_cast<char16_t>(u'0' + n % 10)) +
                                  std::u16string(static_cast<std::size_t>(n / 10), u'7');
      // A grey that depends on the round too, so the same text meets a different ground each time
      // it returns.
      const std::uint16_t ground = static_cast<std::uint16_t>(0x0841 * (n % 5 + round));
      std::fill(a.canvas.pixels().begin(), a.canvas.pixels().end(), ground);
      std::fill(b.canvas.pixels().begin(), b.canvas.pixels().end(), ground);
      again.draw_text(a.canvas, text, 3, 40, 3 + 100, 40 + 16, kFontSmall, 0, &kWhite, nullptr);
      // A new font set for each drawing has nothing kept, which makes it the reference.
      FontSet{}.draw_text(b.canvas, text, 3, 40, 3 + 100, 40 + 16, kFontSmall, 0, &kWhite, nullptr);
      ASSERT_TRUE(std::equal(a.buffer.begin(), a.buffer.end(), b.buffer.begin())) << round << " " << n;
    }
  }
}

TEST(TextAgainTest, WidthsAreTheirFontsAndTextsEachTime) {
  FontSet fonts;
  const std::u16string text = u"Сообщения:7";
  // Measured once in each font before anything repeats; all later answers are held against these
  // two.
  const int small = fonts.text_width(text, kFontSmall), large = fonts.text_width(text, kFontLarge);
  EXPECT_LT(small, large);
  for (int i = 0; i < 3; ++i) {
    // Taking turns between the fonts shows whether a remembered width is looked up by text alone:
    // the small font would then get the large one's number.
    EXPECT_EQ(fonts.text_width(text, kFontSmall), small);
    EXPECT_EQ(fonts.text_width(text, kFontLarge), large);
  }
  // More texts than are remembered: each still measures as at first.
  for (int n = 0; n < 2000; ++n) fonts.text_width(u"n" + std::u16string(1, static_cast<char16_t>(u'0' + n % 10)) +
                                                      std::u16string(static_cast<std::size_t>(n % 7), u'x'), kFontSmall);
  EXPECT_EQ(fonts.text_width(text, kFontSmall), small);
  // The added letter must count, though the longer text begins with one measured many times.
  EXPECT_GT(fonts.text_width(text + u"W", kFontSmall), small);
}

TEST_F(TextTest, OddCharactersDrawWithoutFault) {
  // Lone surrogates, a pair, controls, characters the face lacks.
  const std::u16string text = {0xD800, u'a', 0xDC00, 0xD83D, 0xDE00, u'\r', u'\t', 0x0001, 0xFFFF, 0x4E2D};
  EXPECT_GT(fonts_.text_width(text, kFontSmall), 0);
  // What these characters look like is left open. The drawing only has to return and keep inside
  // the canvas.
  fonts_.draw_text(screen_.canvas, text, 0, 0, 131, 175, kFontSmall, 0, &kWhite, nullptr);
  EXPECT_TRUE(screen_.margins_intact());
}

TEST(FontLoadTest, MissingFontIsAClearError) {
  // Caught by hand rather than with EXPECT_THROW, because the message is checked as well: it has
  // to name the file.
  try {
    FontSet fonts("/nonexistent/NoSuchFont.ttf");
    FAIL() << "loaded a missing font";
  } catch (const FontError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/NoSuchFont.ttf"), std::string::npos) << e.what();
  }
}

TEST(FontLoadTest, FileThatIsNoFontIsAClearError) {
  testing::TempDir dir;
  const auto path = dir / "not_a_font.ttf";
  { std::ofstream(path) << "not a font at all"; }
  // Unlike the missing file, this one opens and fails on its contents. The stream above is closed
  // by its braces, so the text is written before the font set reads it.
  EXPECT_THROW(FontSet{path}, FontError);
}

}  // namespace
}  // namespace phone::display
