// The window stack: creation and focus order, keys for the window on top,
// closing by a key result of 1 with the release and message 152, and the
// windows of a program that unloads.
#include <gmock/gmock.h>

#include "tests/gui_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0};

TEST_F(GuiTest, NewWindowGoesOnTopWithFocusAndIsDrawn) {
  int a = call(probe(), "probe_open", {0});
  EXPECT_EQ(order(), "C0F0R0");
  EXPECT_EQ(at(60, 90), kRed);
  clear_order();
  int b = call(probe(), "probe_open", {1});
  // The window below loses the focus before the new one is created.
  EXPECT_EQ(order(), "U0C1F1R1");
  EXPECT_EQ(at(60, 90), kGreen);

  EXPECT_NE(a, b);
  EXPECT_EQ(call(probe(), "probe_on_top", {static_cast<std::uint32_t>(b)}), 1);
  EXPECT_EQ(call(probe(), "probe_on_top", {static_cast<std::uint32_t>(a)}), 0);
  auto records = global<std::array<std::uint32_t, 3>>(probe(), "windows");
  EXPECT_EQ(static_cast<std::uint32_t>(call(probe(), "probe_top")), records[1]);
  auto ws = gui().windows();
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[0].kind, phone::gui::WindowKind::kIdle);
  EXPECT_FALSE(ws[1].focused);
  EXPECT_TRUE(ws[2].focused);
  EXPECT_EQ(ws[2].program, "gui_probe");
  // The state byte the methods keep.
  EXPECT_EQ(phone().memory().read<GuiRecord>(records[1]).state, 2);
  EXPECT_EQ(phone().memory().read<GuiRecord>(records[0]).state, 1);
}

TEST_F(GuiTest, KeyReachesOnlyTheWindowOnTop) {
  call(probe(), "probe_open", {0});
  call(probe(), "probe_open", {1});
  clear_order();
  press(5);
  // A key posted by a program is the same key press.
  phone().post_message(kMsgKeyPress, 7);
  phone().settle();
  EXPECT_EQ(order(), "K1K1");
  EXPECT_EQ(get_int("last_key"), 7);
  EXPECT_EQ(gui().windows().size(), 3u);
  EXPECT_TRUE(closed_.empty());
}

TEST_F(GuiTest, KeyResultOneClosesReleasesAndAnnounces) {
  int a = call(probe(), "probe_open", {0});
  int b = call(probe(), "probe_open", {1});
  auto records = global<std::array<std::uint32_t, 3>>(probe(), "windows");
  clear_order();
  press(12);
  // Close method, release through kill_data (MemFree), then the window
  // below gets the focus and draws.
  EXPECT_EQ(order(), "K1X1F0R0");
  EXPECT_FALSE(phone().heap().is_block(records[1]));
  EXPECT_THAT(closed_, ElementsAre(b));
  EXPECT_EQ(gui().top_id(), a);
  EXPECT_EQ(at(60, 90), kRed);

  press(12);
  EXPECT_THAT(closed_, ElementsAre(b, a));
  EXPECT_EQ(gui().top_id(), gui().idle_window_id());
  EXPECT_EQ(call(probe(), "probe_idle_on_top"), 1);
  EXPECT_TRUE(fault_texts().empty()) << fault_texts()[0];

  std::vector<std::string> window_events;
  for (const auto& e : phone().log().events_of("window")) window_events.push_back(e.text);
  EXPECT_THAT(window_events, ElementsAre(HasSubstr("opened"), HasSubstr("opened"), HasSubstr("closed"),
                                         HasSubstr("closed")));
  EXPECT_THAT(window_events[0], HasSubstr("gui_probe"));
}

TEST_F(GuiTest, RedrawTopRunsTheTopWindowsRedrawMethod) {
  call(probe(), "probe_open", {0});
  call(probe(), "probe_open", {1});
  std::vector<int> frames;
  gui().add_frame_observer([&](const phone::Gui::Frame& f) { frames.push_back(f.top_id); });
  clear_order();
  phone().memory().write<std::uint16_t>(gui().screen_address() + 2 * (90 * 132 + 60), 0);
  call(probe(), "probe_redraw");
  EXPECT_EQ(order(), "R1");
  EXPECT_EQ(at(60, 90), kGreen);
  EXPECT_THAT(frames, ElementsAre(gui().top_id()));
}

TEST_F(GuiTest, CloseWindowFromTheHostRunsItsMethods) {
  int a = call(probe(), "probe_open", {0});
  int b = call(probe(), "probe_open", {1});
  clear_order();
  // Closing a window that is not on top leaves the focus where it is.
  EXPECT_TRUE(gui().close_window(a));
  EXPECT_EQ(order(), "X0R1");
  EXPECT_FALSE(gui().close_window(a));
  EXPECT_FALSE(gui().close_window(gui().idle_window_id()));
  phone().settle();
  EXPECT_THAT(closed_, ElementsAre(a));
  EXPECT_EQ(gui().top_id(), b);
}

TEST_F(GuiTest, CreateMethodThatOpensAMenuLeavesTheMenuOnTop) {
  set_int("open_menu_on_create", 1);
  int host = call(probe(), "probe_open", {1});
  int menu = get_int("menu_id");
  EXPECT_NE(menu, 0);
  EXPECT_EQ(gui().top_id(), menu);
  // The host was covered before it was ever focused.
  EXPECT_EQ(order(), "C1");
  EXPECT_EQ(call(probe(), "probe_on_top", {static_cast<std::uint32_t>(host)}), 0);
}

TEST_F(GuiTest, UnloadDropsTheProgramsWindowsWithoutRunningThem) {
  probe();
  std::size_t phone_blocks = phone().heap().live_blocks(phone::kPhoneOwner);
  call(probe(), "probe_open", {0});
  call(probe(), "probe_open_menu", {0});
  clear_order();
  call(probe(), "probe_release");
  phone().settle();
  EXPECT_FALSE(probe().live);
  ASSERT_EQ(gui().windows().size(), 1u);
  EXPECT_EQ(gui().top_id(), gui().idle_window_id());
  bool reported = false;
  for (const auto& f : fault_texts()) {
    EXPECT_THAT(f, ::testing::Not(HasSubstr("released image"))) << "a method of the released image was called";
    reported = reported || f.find("left 2 windows open at unload") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  // Keys after the unload reach nothing of the program.
  std::size_t faults = phone().log().faults().size();
  press(12);
  EXPECT_EQ(phone().log().faults().size(), faults);
  EXPECT_TRUE(closed_.empty());
  // The menu's own blocks went with it.
  EXPECT_EQ(phone().heap().live_blocks(phone::kPhoneOwner), phone_blocks);
}

}  // namespace
}  // namespace qmtest
