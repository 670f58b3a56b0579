// Drawing services as a program calls them: Cyrillic text in its box,
// pictures from PNG files, a screen snapshot drawn back through a draw
// object, the palette, and the screenshot.
#include <gmock/gmock.h>

#include <fstream>

#include "phone/lib/display/png_io.h"
#include "tests/gui_fixture.h"

namespace qmtest {
namespace {

using phone::display::ImagePixel;

// Each test starts on a plain navy screen. The probe is started before the fill, so whatever its
// start-up puts on the screen is painted over.
class GuiDrawingTest : public GuiTest {
 protected:
  GuiDrawingTest() {
    probe();
    // Blue keeps only five bits in RGB565 and may not read back as 128, so the tests take navy
    // from at(0, 0).
    fill(phone::display::rgb565_from_rgb8(0, 0, 128));
  }
  // Writes straight into guest screen memory, two bytes a pixel, without going through a drawing
  // service.
  void fill(std::uint16_t px) {
    for (int i = 0; i < 132 * 176; ++i) phone().memory().write<std::uint16_t>(gui().screen_address() + 2 * i, px);
  }
  // Both corners are inclusive, so a box from 20 to 20 + w has w + 1 columns.
  int count_if_in(int x1, int y1, int x2, int y2, const std::function<bool(Rgb)>& pred) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) n += pred(at(x, y)) ? 1 : 0;
    return n;
  }
};

TEST_F(GuiDrawingTest, CyrillicTextDrawsInkOnlyInsideItsBox) {
  call(probe(), "probe_draw_text", {20, 40, 0});
  int w = get_int("text_w"), h = get_int("text_h");
  ASSERT_GT(w, 30);
  ASSERT_GT(h, 6);
  // Navy passes neither test, its blue being too bright for dark and its red too low for white, so
  // untouched background is never counted.
  auto dark = [](Rgb c) { return c.r < 80 && c.g < 80 && c.b < 80; };
  auto white = [](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; };
  // The white brush fills the box, the black pen writes letters in it.
  EXPECT_GT(count_if_in(20, 40, 20 + w, 40 + h, dark), 40);
  EXPECT_GT(count_if_in(20, 40, 20 + w, 40 + h, white), 40);
  // Outside the box the screen is as it was.
  Rgb navy = at(0, 0);
  // With h = 16 the rows 57 to 175 are counted, 119 of them, and all 15708 pixels must still be
  // navy.
  EXPECT_EQ(count_if_in(0, 40 + h + 1, 131, 175, [&](Rgb c) { return c == navy; }), 132 * (175 - (40 + h)));
  EXPECT_EQ(at(19, 45), navy);
  EXPECT_EQ(at(21 + w, 45), navy);
}

TEST_F(GuiDrawingTest, TextOnTheIdleBackgroundLeavesTheWallpaperBetweenLetters) {
  std::uint32_t bg = static_cast<std::uint32_t>(phone().gui().palette_colour(23));
  ASSERT_NE(bg, 0u);
  EXPECT_EQ(phone().memory().read<Color>(bg).a, 0);
  call(probe(), "probe_draw_text", {20, 40, 1});
  int w = get_int("text_w"), h = get_int("text_h");
  Rgb navy = at(0, 0);
  // For w = 40 and h = 15 the box has 41 * 16 = 656 pixels: over 200 must stay navy, and at least
  // one must not, which shows that letters were drawn.
  int untouched = count_if_in(20, 40, 20 + w, 40 + h, [&](Rgb c) { return c == navy; });
  EXPECT_GT(untouched, (w * h) / 3);
  EXPECT_LT(untouched, (w + 1) * (h + 1));
}

TEST_F(GuiDrawingTest, PngFilesAreDrawnAndBadOnesAreNot) {
  fs::create_directories(root_ / "0" / "img");
  auto pic = phone::display::make_image(6, 4, ImagePixel{255, 255, 0, 255});
  pic.at(0, 0) = ImagePixel{0, 0, 0, 0};  // a transparent corner shows the screen
  ASSERT_TRUE(phone::display::save_png_rgba(root_ / "0" / "img" / "p.png", pic));
  std::ofstream(root_ / "0" / "img" / "bad.png") << "not a png";
  Rgb navy = at(0, 0);

  // The directory was made as "img", so this also checks that the case of a guest path does not
  // matter.
  EXPECT_EQ(call(probe(), "probe_draw_file", {30, 50, guest_text("0:\\IMG\\p.png")}), 0);
  EXPECT_EQ(at(31, 51), (Rgb{255, 255, 0}));
  // Six by four pixels from (30, 50) end at (35, 53); column 36 is the first one outside.
  EXPECT_EQ(at(35, 53), (Rgb{255, 255, 0}));
  EXPECT_EQ(at(30, 50), navy);
  EXPECT_EQ(at(36, 50), navy);

  // Counted before the failing calls: a missing, undecodable or out-of-root file must give -1
  // without logging a fault or an event.
  std::size_t faults = phone().log().faults().size();
  std::size_t events = phone().log().events().size();
  EXPECT_EQ(call(probe(), "probe_draw_file", {60, 60, guest_text("0:\\img\\missing.png")}), -1);
  EXPECT_EQ(call(probe(), "probe_draw_file", {60, 60, guest_text("0:\\img\\bad.png")}), -1);
  EXPECT_EQ(call(probe(), "probe_draw_file", {60, 60, guest_text("0:\\..\\escape.png")}), -1);
  EXPECT_EQ(at(60, 60), navy);
  EXPECT_EQ(phone().log().faults().size(), faults);
  EXPECT_EQ(phone().log().events().size(), events);

  // A file that changes is decoded again.
  pic = phone::display::make_image(8, 8, ImagePixel{0, 255, 255, 255});
  ASSERT_TRUE(phone::display::save_png_rgba(root_ / "0" / "img" / "p.png", pic));
  EXPECT_EQ(call(probe(), "probe_draw_file", {30, 50, guest_text("0:\\img\\p.png")}), 0);
  // This point lies outside the earlier 6 by 4 picture, so only the new one can colour it.
  EXPECT_EQ(at(37, 57), (Rgb{0, 255, 255}));
}

TEST_F(GuiDrawingTest, SnapshotDrawnBackRestoresTheScreen) {
  Color red{255, 0, 0, 100};
  // The length is given because the colour's bytes include zeros, which would end a C string
  // early.
  std::uint32_t c = phone().texts().alloc_text(std::string(reinterpret_cast<const char*>(&red), 4), phone::kPhoneOwner);
  call(probe(), "probe_frame", {10, 10, 60, 60, c});
  auto before = gui().screen_pixels();
  call(probe(), "probe_snapshot");
  // Blanking the screen makes the comparison below depend on the snapshot really being drawn.
  fill(0);
  call(probe(), "probe_draw_snapshot");
  EXPECT_EQ(gui().screen_pixels(), before);
  EXPECT_EQ(at(30, 30), (Rgb{255, 0, 0}));
  call(probe(), "probe_free_snapshot");
}

TEST_F(GuiDrawingTest, ImageWithUnreadablePixelsIsAFaultAndDrawsNothing) {
  ImageHeader img{50, 50, kImageFormatRgb565, 0x00000100};  // below guest RAM
  std::uint32_t hdr = phone().heap().alloc(sizeof img, phone::kPhoneOwner);
  // The header itself is readable guest memory; only the pixel address in it is bad.
  phone().memory().write(hdr, img);
  auto before = gui().screen_pixels();
  call(probe(), "probe_draw_image", {0, 0, hdr});
  EXPECT_EQ(gui().screen_pixels(), before);
  ASSERT_FALSE(fault_texts().empty());
  EXPECT_THAT(fault_texts().back(), ::testing::HasSubstr("DrawObjectRender"));
}

TEST_F(GuiDrawingTest, ScreenshotIsThePicture) {
  call(probe(), "probe_draw_text", {5, 5, 0});
  fs::path file = root_ / "shot.png";
  ASSERT_TRUE(gui().save_screenshot(file));
  auto img = phone::display::load_png(file);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 132);
  ASSERT_EQ(img->height, 176);
  // The two far corners and a point inside the text's box.
  for (auto [x, y] : {std::pair{0, 0}, {10, 8}, {131, 175}}) {
    auto p = img->at(x, y);
    EXPECT_EQ((Rgb{p.r, p.g, p.b}), at(x, y)) << x << "," << y;
  }
  // Missing directories are not created; the save reports failure.
  EXPECT_FALSE(gui().save_screenshot(root_ / "no" / "such" / "dir" / "x.png"));
}

}  // namespace
}  // namespace qmtest
