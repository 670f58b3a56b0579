// The idle screen: reachable from the root record as the agent reads it,
// on top only while nothing covers it, its picture restored under what the
// machines draw on it at each message, and its clock moving on by itself.
#include <gmock/gmock.h>

#include "phone/devices/gui/idle_screen.h"
#include "phone/lib/display/screen.h"
#include "platform/ticks.h"
#include "tests/gui_fixture.h"

namespace qmtest {
namespace {

TEST_F(GuiTest, IdleScreenIsTheBaseMachineAndReachableByItsLastWord) {
  auto root = phone().memory().read<CsmRoot>(phone().machines().root_record());
  EXPECT_EQ(root.idle_id, gui().idle_machine_id());
  auto queue = phone().memory().read<CsmQueue>(root.queue.addr);
  EXPECT_EQ(queue.base.addr, phone().machines().find(root.idle_id)->record);
  EXPECT_EQ(call(probe(), "probe_idle_on_top"), 1);

  int id = call(probe(), "probe_open", {0});
  EXPECT_EQ(call(probe(), "probe_idle_on_top"), 0);
  gui().set_idle_check(1);  // a key lock, say
  gui().close_window(id);
  EXPECT_EQ(call(probe(), "probe_idle_on_top"), 0);
  gui().set_idle_check(0);
  EXPECT_EQ(call(probe(), "probe_idle_on_top"), 1);
  EXPECT_EQ(static_cast<std::uint32_t>(call(probe(), "probe_top")), gui().idle_screen().record());
}

TEST_F(GuiTest, WhatMachinesDrawOnTheIdleScreenStaysOverTheWallpaper) {
  call(probe(), "probe_start_idle_writer");
  const Rgb wallpaper = at(20, 105);
  const Rgb yellow{255, 255, 0};
  phone().post_message(2000);
  phone().settle();
  EXPECT_EQ(get_int("idle_writes"), 1);
  EXPECT_EQ(at(20, 105), yellow);
  // A redraw between messages (a timer's RedrawTop) keeps the picture.
  call(probe(), "probe_redraw");
  EXPECT_EQ(at(20, 105), yellow);

  // Something drawn outside a message is painted over at the next one.
  Color red{255, 0, 0, 100};
  std::uint32_t c = phone().texts().alloc_text(std::string(reinterpret_cast<const char*>(&red), 4), phone::kPhoneOwner);
  call(probe(), "probe_frame", {60, 60, 80, 80, c});
  EXPECT_EQ(at(70, 70), (Rgb{255, 0, 0}));
  phone().post_message(2000);
  phone().settle();
  EXPECT_NE(at(70, 70), (Rgb{255, 0, 0}));
  EXPECT_EQ(at(20, 105), yellow);

  // Under a window nothing is written; after it closes (message 152) the
  // writer draws again on the fresh idle screen.
  call(probe(), "probe_open", {0});
  press(12);
  // The key that closed it and the message 152 both find the idle screen on top.
  EXPECT_EQ(get_int("idle_writes"), 4);
  EXPECT_EQ(at(20, 105), yellow);
  EXPECT_NE(wallpaper, yellow);
  if (const char* dir = std::getenv("QM_GUI_SHOTS")) gui().save_screenshot(fs::path(dir) / "idle.png");
}

TEST_F(GuiTest, IdleClockFollowsVirtualTime) {
  auto& idle = gui().idle_screen();
  EXPECT_EQ(idle.clock_text(0), u"12:00");
  EXPECT_EQ(idle.clock_text(ticks::kPerMinute * 61), u"13:01");
  EXPECT_EQ(idle.clock_text(ticks::kPerMinute * 60 * 12), u"00:00");
  // The clock is drawn in the top part of the wallpaper.
  auto top = gui().screen_pixels();
  phone().run_for(ticks::kPerMinute * 3);
  phone().post_message(2000);
  phone().settle();
  EXPECT_NE(gui().screen_pixels(), top);
}

TEST_F(GuiTest, IdleClockMovesOnAtEachMinuteWithoutAMessage) {
  call(probe(), "probe_start_idle_writer");
  phone().post_message(2000);
  phone().settle();
  const Rgb yellow{255, 255, 0};
  ASSERT_EQ(at(20, 105), yellow);
  int messages = 0;
  phone().dispatcher().add_message_hook([&](const Message&, std::uint32_t) { ++messages; });
  auto& idle = gui().idle_screen();
  // The top of a picture made afresh for the tick: the operator and the clock.
  auto fresh_top = [&] {
    std::vector<std::uint16_t> px(phone::display::kScreenPixels);
    phone::display::Canvas c(px, phone::display::kScreenWidth, phone::display::kScreenHeight);
    idle.set_operator_name(u"QM Mobile");  // the same name: only the cache goes
    idle.draw(c, gui().fonts(), phone().now());
    px.resize(std::size_t{phone::display::kScreenWidth} * 60);
    return px;
  };
  struct Case {
    const char* what;
    std::int32_t seconds;  // since tick 0
    std::u16string clock;
    bool changes;
  };
  const Case cases[] = {
      {"within the first minute", 30, u"12:00", false},
      {"at the next minute", 60, u"12:01", true},
      {"a second later", 61, u"12:01", false},
      {"an hour on, wider digits", 60 * 61 + 59, u"13:01", true},
      {"the last minute of the day", 60 * (11 * 60 + 59), u"23:59", true},
      {"past midnight", 60 * 12 * 60, u"00:00", true},
  };
  for (const auto& c : cases) {
    auto before = gui().screen_pixels();
    phone().run_for(static_cast<std::uint64_t>(ticks::from_seconds(c.seconds)) - phone().now());
    auto after = gui().screen_pixels();
    EXPECT_EQ(idle.clock_text(phone().now()), c.clock) << c.what;
    EXPECT_EQ(after != before, c.changes) << c.what;
    auto top = fresh_top();
    EXPECT_TRUE(std::equal(top.begin(), top.end(), after.begin())) << c.what;
    // What the machine drew stays: only the clock's text was redrawn.
    EXPECT_EQ(at(20, 105), yellow) << c.what;
    for (std::size_t i = top.size(); i < after.size(); ++i)
      if (after[i] != before[i]) ADD_FAILURE() << c.what << ": pixel " << i << " below the clock changed";
  }
  EXPECT_EQ(messages, 0);
}

}  // namespace
}  // namespace qmtest
