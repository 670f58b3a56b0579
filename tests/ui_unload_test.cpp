// What the agent's screens hold: released when replaced, and all of it, with
// its windows and timers, when the daemon closes.
#include "tests/ui_fixture.h"

namespace qmtest {
namespace {

using ::testing::IsEmpty;

class UiMemory : public UiTest {
 protected:
  void SetUp() override {
    boot();
    set_int_global("USE_MESSAGES", 1);
    set_int_global("ANIMATION_TYPE", 1);
  }
  void popup_and_close() {
    call(agent(), "CreateWindow", {1});
    phone().settle();
    press(12);
  }
  void menu_and_close() {
    call(agent(), "CreateWindow", {2});
    phone().settle();
    press(12);
  }
  std::pair<std::size_t, std::uint64_t> heap_use() {
    return {phone().heap().live_blocks(agent().id), phone().heap().live_bytes(agent().id)};
  }
};

TEST_F(UiMemory, AHundredPopupsAndMenusLeaveNoGrowth) {
  popup_and_close();
  phone().run_for(100);  // anim runs out after its popup closed
  menu_and_close();
  auto before = heap_use();
  for (int i = 0; i < 100; ++i) popup_and_close();
  for (int i = 0; i < 100; ++i) menu_and_close();
  EXPECT_EQ(heap_use(), before);
  EXPECT_EQ(open_agent_windows(), 0);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiMemory, PicturePathsOfAnOpenMenuWaitForItToClose) {
  call(agent(), "CreateWindow", {2});
  phone().settle();
  auto one_menu = heap_use();
  // A second menu host over the first: the first one's paths are kept.
  call(agent(), "CreateWindow", {2});
  phone().settle();
  EXPECT_GT(heap_use().first, one_menu.first);
  press(12);
  press(12);
  EXPECT_EQ(open_agent_windows(), 0);
  menu_and_close();
  auto after = heap_use();
  menu_and_close();
  EXPECT_EQ(heap_use(), after);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

// The daemon closes with a popup and a menu open: the program closes its own
// windows (CloseGui), and the image goes once their machines have ended.
TEST_F(UiMemory, UnloadWithPopupAndMenuOpenLeavesNothing) {
  set_int_global("USE_VIBRA", 1);
  set_int_global("VIBRA_DURATION", 5);
  alert();
  press(1);  // the popup becomes the menu host
  ASSERT_EQ(open_agent_windows(), 2);
  ASSERT_GT(phone().media().motor_strength(), 0u);
  phone().machines().close(daemon()->id);
  phone().settle();
  EXPECT_FALSE(agent().live);
  EXPECT_EQ(phone().media().motor_strength(), 0u);
  EXPECT_EQ(phone().heap().live_blocks(agent().id), 0u);
  EXPECT_EQ(phone().timers().count(agent().id), 0u);
  EXPECT_EQ(open_agent_windows(), 0);
  phone().run_for(20000);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiMemory, UnloadStopsTheTimersAndTheMotorAndFreesWhatTheScreensHeld) {
  set_int_global("USE_VIBRA", 1);
  set_int_global("VIBRA_DURATION", 5);
  // A popup closed during its animation: anim and (after the menu) auto_close
  // stay armed; the snapshot and the picture paths are still held.
  alert();
  press(1);
  press(12);
  ASSERT_EQ(open_agent_windows(), 0);
  ASSERT_TRUE(timer("anim"));
  ASSERT_TRUE(timer("auto_close"));
  ASSERT_GT(phone().media().motor_strength(), 0u);
  phone().machines().close(daemon()->id);
  phone().settle();
  EXPECT_FALSE(agent().live);
  EXPECT_EQ(phone().media().motor_strength(), 0u);
  EXPECT_EQ(phone().heap().live_blocks(agent().id), 0u);
  EXPECT_EQ(phone().timers().count(agent().id), 0u);
  phone().run_for(20000);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
