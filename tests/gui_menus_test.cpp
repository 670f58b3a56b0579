// List menus: items built through the program's item handler, the current
// item moved by the up and down keys with the hook told, closing by the key
// handler, and the picture of header, items and soft keys.
#include <gmock/gmock.h>

#include "phone/lib/text/cp1251.h"
#include "phone/lib/display/png_io.h"
#include "phone/devices/gui/menu_drawing.h"
#include "phone/services/services.h"
#include "tests/gui_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;
using phone::display::ImagePixel;

class GuiMenuTest : public GuiTest {
 protected:
  // Pictures in 0:\pics\: the header's in blue, each item's in its own shade.
  void write_pictures() {
    fs::create_directories(root_ / "0" / "pics");
    phone::display::save_png_rgba(root_ / "0" / "pics" / "caption.png",
                                  phone::display::make_image(16, 16, ImagePixel{0, 0, 255, 255}));
    for (int i = 0; i < 7; ++i)
      phone::display::save_png_rgba(root_ / "0" / "pics" / ("i" + std::to_string(i) + ".png"),
                                    phone::display::make_image(12, 12, ImagePixel{static_cast<std::uint8_t>(200 + i * 8), 0, 0, 255}));
    call(probe(), "probe_set_icons", {guest_text("0:\\pics\\")});
  }

  int open_menu(int start = 0) {
    write_pictures();
    int id = call(probe(), "probe_open_menu", {static_cast<std::uint32_t>(start)});
    EXPECT_NE(id, 0);
    return id;
  }

  std::string utf8(const std::u16string& s) { return phone::u16_to_utf8(s); }
  static Rgb round565(int r, int g, int b) {
    auto c = phone::display::rgb8_from_rgb565(phone::display::rgb565_from_rgb8(static_cast<std::uint8_t>(r),
                                                                              static_cast<std::uint8_t>(g),
                                                                              static_cast<std::uint8_t>(b)));
    return {c.r, c.g, c.b};
  }
};

TEST_F(GuiMenuTest, ItemsComeFromTheItemHandler) {
  int id = open_menu();
  EXPECT_EQ(gui().top_id(), id);
  EXPECT_GE(get_int("items_built"), 7);
  auto v = gui().menu_view(id);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->count, 7);
  EXPECT_EQ(utf8(v->items[0].line1), "Пункт 0");
  EXPECT_EQ(utf8(v->items[1].line1), "Мои друзья (3)");
  EXPECT_EQ(utf8(v->items[6].line2), "Вторая строка");
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v->items[i].icon, i + 1);
  EXPECT_EQ(get_int("hook_current"), 0);
  // The menu asks again at each picture, so a changed count shows.
  set_int("friends", 0);
  call(probe(), "probe_redraw");
  EXPECT_EQ(utf8(gui().menu_view(id)->items[1].line1), "Пункт 1");
  EXPECT_FALSE(gui().menu_view(gui().idle_window_id()));
}

TEST_F(GuiMenuTest, UpAndDownMoveTheCurrentItemAfterTheKeyHandler) {
  int id = open_menu();
  int hooks = get_int("hook_calls");
  press(keys::kDown);
  press(keys::kDown);
  EXPECT_EQ(gui().menu_view(id)->current, 2);
  EXPECT_EQ(get_int("menu_keys_seen"), 2);
  EXPECT_EQ(get_int("hook_current"), 2);
  EXPECT_GT(get_int("hook_calls"), hooks);
  // The hook rewrote the left label; the soft-key bar shows the new one.
  press(keys::kUp);
  press(keys::kUp);
  press(keys::kUp);  // stays at the first item
  EXPECT_EQ(gui().menu_view(id)->current, 0);
  EXPECT_EQ(get_int("hook_current"), 0);
  for (int i = 0; i < 10; ++i) press(keys::kDown);
  EXPECT_EQ(gui().menu_view(id)->current, 6);
  // Other keys do not move it; the menu stays open on a result of 0.
  press(1);
  EXPECT_EQ(gui().menu_view(id)->current, 6);
  EXPECT_TRUE(closed_.empty());
  EXPECT_TRUE(fault_texts().empty()) << fault_texts()[0];
}

TEST_F(GuiMenuTest, StartItemAndCurrentItemService) {
  int id = open_menu(3);
  EXPECT_EQ(gui().menu_view(id)->current, 3);
  EXPECT_EQ(get_int("hook_current"), 3);
  EXPECT_EQ(get_int("hook_last_event"), phone::gui::kMenuEventRedraw);
}

TEST_F(GuiMenuTest, KeyHandlerResultOneClosesTheMenuAndFreesItsTexts) {
  write_pictures();
  std::size_t before = phone().heap().live_blocks(phone::kPhoneOwner);
  call(probe(), "probe_open", {0});
  int id = call(probe(), "probe_open_menu", {0});
  clear_order();
  press(12);
  EXPECT_THAT(closed_, ElementsAre(id));
  EXPECT_FALSE(gui().menu_view(id));
  // The window below takes the focus and draws again.
  EXPECT_EQ(order(), "F0R0");
  EXPECT_EQ(phone().heap().live_blocks(phone::kPhoneOwner), before);
}

TEST_F(GuiMenuTest, RepeatedOpensLeaveNothingBehind) {
  write_pictures();
  std::size_t phone_blocks = phone().heap().live_blocks(phone::kPhoneOwner);
  std::size_t program_blocks = phone().heap().live_blocks(probe().id);
  for (int i = 0; i < 20; ++i) {
    call(probe(), "probe_open_menu", {0});
    press(keys::kDown);
    press(12);
  }
  EXPECT_EQ(phone().heap().live_blocks(phone::kPhoneOwner), phone_blocks);
  EXPECT_EQ(phone().heap().live_blocks(probe().id), program_blocks);
  EXPECT_EQ(closed_.size(), 20u);
}

TEST_F(GuiMenuTest, PictureShowsHeaderItemsHighlightAndSoftKeys) {
  open_menu();
  // Header: its background, and the header picture (entry 0) at the left.
  EXPECT_EQ(at(9, 12), (Rgb{0, 0, 255}));
  EXPECT_EQ(at(120, 2), round565(16, 48, 112));
  // The first item's icon (entry 1, shade 200) and the highlight of the
  // current item around it; the second item is not highlighted.
  const int row_h = phone::gui::menu_row_height(gui().fonts());
  const int row0 = 24, row1 = 24 + row_h;
  EXPECT_EQ(at(8, row0 + row_h / 2), round565(200, 0, 0));
  EXPECT_EQ(at(8, row1 + row_h / 2), round565(208, 0, 0));
  Rgb highlight = at(125, row0 + row_h / 2);
  Rgb plain = at(125, row1 + row_h / 2);
  EXPECT_NE(highlight, plain);
  EXPECT_EQ(plain, round565(250, 250, 250));
  // The two lines are drawn in dark ink to the right of the icon.
  auto dark_in = [&](int y1, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = 26; x < 128; ++x) n += at(x, y).r < 200 && at(x, y).g < 200 ? 1 : 0;
    return n;
  };
  EXPECT_GT(dark_in(row1 + 1, row1 + row_h / 2), 10);
  EXPECT_GT(dark_in(row1 + row_h / 2, row1 + row_h - 1), 10);
  // Soft-key bar: black, with light letters at the left and the right and
  // the picture number's symbol in the middle.
  auto light_in = [&](int x1, int x2) {
    int n = 0;
    for (int y = 156; y < 176; ++y)
      for (int x = x1; x <= x2; ++x) n += at(x, y).r > 150 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(at(45, 157), (Rgb{0, 0, 0}));
  EXPECT_GT(light_in(0, 40), 10);
  EXPECT_GT(light_in(92, 131), 10);
  EXPECT_GT(light_in(60, 71), 10);
  if (const char* dir = std::getenv("QM_GUI_SHOTS")) gui().save_screenshot(fs::path(dir) / "menu.png");
}

TEST_F(GuiMenuTest, MenuServicesRefuseWhatIsNotAMenu) {
  probe();
  std::uint32_t bogus = guest_text("not a menu");
  EXPECT_EQ(phone::svc::MenuAllocItem(phone(), gptr<void>(bogus)).addr, 0u);
  EXPECT_EQ(phone::svc::MenuCurrentItem(phone(), gptr<void>(bogus)), 0);
  EXPECT_FALSE(fault_texts().empty());
}

}  // namespace
}  // namespace qmtest
