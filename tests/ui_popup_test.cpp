// The popup: its frame animation at its ticks, the message from step 3, the
// auto-close, its keys, and what the screen shows.
#include <map>
#include <set>

#include "tests/ui_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class UiPopup : public UiTest {
 protected:
  void SetUp() override {
    boot();
    set_int_global("USE_MESSAGES", 1);
    set_int_global("ANIMATION_TYPE", 1);
    set_int_global("MESSAGE_CLOSE_TIMEOUT", 1);
    set_int_global("message_x", 10);
    set_int_global("message_y", 30);
    set_int_global("popup_x", 10);
    set_int_global("popup_y", 60);
    set_colour("BACK_COLORS", 0, 0, 255, 255);
  }
  int open_popup() {
    opened_ = phone().now();
    call(agent(), "CreateWindow", {1});
    phone().settle();
    return top();
  }
  // Ticks after the opening at which DrawRoundedFrame was called with
  // arguments that start like `prefix` (the opening itself redraws twice:
  // the create method asks, and the phone paints its new window).
  std::set<std::uint64_t> frames_at(const std::string& prefix) {
    std::set<std::uint64_t> out;
    for (const auto& c : calls("DrawRoundedFrame"))
      if (c.args.rfind(prefix, 0) == 0) out.insert(c.tick - opened_);
    return out;
  }
  std::uint64_t opened_ = 0;
};

TEST_F(UiPopup, TheFrameUnfoldsInFourRectanglesAt21TickSteps) {
  open_popup();
  phone().run_for(500);
  EXPECT_THAT(frames_at("49, 82, 72, 104,"), ElementsAre(0));
  EXPECT_THAT(frames_at("34, 64, 87, 116,"), ElementsAre(21));
  EXPECT_THAT(frames_at("22, 50, 101, 129,"), ElementsAre(42));
  EXPECT_THAT(frames_at("6, 25, 124, 150,"), ElementsAre(63, 84));
  EXPECT_FALSE(timer("anim"));
  EXPECT_EQ(int_global("step"), 4);
}

TEST_F(UiPopup, TheMessageAndIconComeFromStepThree) {
  open_popup();
  phone().run_for(500);
  std::set<std::uint64_t> icons;
  for (const auto& c : calls("DrawImageFile")) icons.insert(c.tick - opened_);
  EXPECT_THAT(icons, ElementsAre(63, 84));
  auto icon = calls("DrawImageFile");
  ASSERT_FALSE(icon.empty());
  EXPECT_EQ(icon[0].args, "10, 60, \"0:\\ZBin\\Quillmora\\img\\popup.png\"");
  // Two labels at every redraw, the message as well from step 3.
  std::map<std::uint64_t, int> texts;
  for (const auto& c : calls("DrawText")) ++texts[c.tick - opened_];
  EXPECT_EQ(texts[21], 2);
  EXPECT_EQ(texts[42], 2);
  EXPECT_EQ(texts[63], 3);
  EXPECT_EQ(texts[84], 3);
}

TEST_F(UiPopup, TheFadeRunsInSteps25Apart) {
  set_int_global("ANIMATION_TYPE", 2);
  set_colour("BACK_COLORS", 0, 0, 255, 100);
  open_popup();
  std::string back = "0x" + [&] {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", sym(agent(), "BACK_COLORS"));
    return std::string(b);
  }();
  std::vector<int> steps{int_global("step")};
  std::vector<int> blue{at(100, 140).b};
  while (timer("anim")) {
    auto left = timer_left("anim");
    phone().run_for(*left);
    steps.push_back(int_global("step"));
    blue.push_back(at(100, 140).b);
  }
  EXPECT_THAT(steps, ElementsAre(0, 25, 50, 75, 100, 125));
  // The fade's colours come closer to the frame colour, which itself is
  // drawn from step 100 on.
  for (std::size_t i = 1; i < 5; ++i) EXPECT_GT(blue[i], blue[i - 1]) << i;
  EXPECT_EQ(blue[4], blue[5]);
  auto frames = calls("DrawRoundedFrame");
  int own_colour = 0;
  for (const auto& f : frames)
    if (f.args.rfind("6, 25, 124, 150,", 0) == 0 && f.args.find(back) != std::string::npos) ++own_colour;
  EXPECT_EQ(own_colour, 2);  // steps 100 and 125
}

TEST_F(UiPopup, TheScreenShowsFrameBarAndSnapshot) {
  auto before = at(100, 140);
  auto corner = at(2, 10);
  open_popup();
  // At step 0 only the small frame is there.
  EXPECT_EQ(at(60, 93), (Rgb{0, 0, 255}));
  EXPECT_EQ(at(100, 140), before);
  phone().run_for(100);
  EXPECT_EQ(at(100, 140), (Rgb{0, 0, 255}));
  EXPECT_EQ(at(66, 174), (Rgb{0, 0, 0}));  // the bottom bar
  // Outside the frame the snapshot shows what was under the popup.
  EXPECT_EQ(at(2, 10), corner);
}

TEST_F(UiPopup, ASnapshotTakenInAMessageShowsTheIdleCountersAsTheyStood) {
  for (const char* name : {"FRIENDS_ENABLED", "PHOTOS_ENABLED", "EVENTS_ENABLED", "VIDEOS_ENABLED", "GROUPS_ENABLED"})
    set_int_global(name, 0);
  set_int_global("INFO_ENABLED", 1);
  set_int_global("MESSAGES_ENABLED", 1);
  set_int_global("messages_x", 2);
  set_int_global("messages_y", 4);
  // Above the popup's frame, however far it has unfolded.
  const phone::display::Box counter{2, 4, 40, 15};
  auto pixels_of = [&](const phone::display::Box& b) {
    std::vector<Rgb> out;
    for (auto y = b.y1; y <= b.y2; ++y)
      for (auto x = b.x1; x <= b.x2; ++x) out.push_back(at(static_cast<int>(x), static_cast<int>(y)));
    return out;
  };
  auto bare = pixels_of(counter);
  phone().post_message(999);
  phone().settle();
  auto drawn = pixels_of(counter);
  ASSERT_NE(drawn, bare);
  // The next poll brings news; the popup opens while the daemon handles the
  // answer's message, and takes its snapshot of the screen then.
  peer().set_counters(kEmail, {.messages = 7});
  ASSERT_TRUE(phone().run_until([&] { return agent_window_on_top(); }, 11 * kTicksPerMinute));
  EXPECT_EQ(pixels_of(counter), drawn);
  phone().run_for(200);  // the frame has unfolded; the counter lies outside it
  EXPECT_EQ(pixels_of(counter), drawn);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiPopup, ClosesItselfAfterOneMinuteOf12960Ticks) {
  open_popup();
  EXPECT_EQ(timer_left("auto_close"), 12960u);
  EXPECT_TRUE(timer_calls("auto_close", "CloseGUI"));
  phone().run_for(12959);
  EXPECT_EQ(open_agent_windows(), 1);
  phone().run_for(1);
  phone().settle();
  EXPECT_EQ(open_agent_windows(), 0);
  EXPECT_FALSE(timer("auto_close"));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiPopup, KeysFourAndTwelveClose) {
  for (int key : {4, 12}) {
    open_popup();
    phone().log().clear_trace();
    press(key);
    EXPECT_EQ(open_agent_windows(), 0) << key;
    EXPECT_FALSE(timer("auto_close")) << key;
    EXPECT_FALSE(calls("RedrawTop").empty()) << key;
    // The window machine has ended as well.
    EXPECT_EQ(phone().machines().of_owner(agent().id).size(), 1u) << key;
  }
}

TEST_F(UiPopup, KeysOneAndTwentySixOpenTheMenuOverThePopup) {
  for (int key : {1, 26}) {
    int popup = open_popup();
    press(key);
    EXPECT_EQ(int_global("global_gui_mode"), 2) << key;
    ASSERT_TRUE(gui().menu_view(top())) << key;
    EXPECT_NE(top(), popup);
    EXPECT_EQ(int_global("MAIN_GUI_ID"), top());
    EXPECT_EQ(open_agent_windows(), 2);
    press(12);  // the menu, then the popup
    EXPECT_EQ(open_agent_windows(), 0) << key;
  }
}

}  // namespace
}  // namespace qmtest
