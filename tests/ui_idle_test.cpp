// The counters on the idle screen: drawn only while it is in front, each by
// its switch, at its position.
#include <functional>

#include "tests/ui_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests set switches, pass the daemon one message through drawn() and read the resulting DrawText
// calls from the trace. The name arrays run in parallel: index i picks one counter's switch, x and
// y.
class UiIdle : public UiTest {
 protected:
  static constexpr const char* kSwitches[6] = {"FRIENDS_ENABLED", "PHOTOS_ENABLED", "MESSAGES_ENABLED",
                                               "EVENTS_ENABLED",  "VIDEOS_ENABLED", "GROUPS_ENABLED"};
  static constexpr const char* kX[6] = {"friends_x", "photos_x", "messages_x", "events_x", "videos_x", "groups_x"};
  static constexpr const char* kY[6] = {"friends_y", "photos_y", "messages_y", "events_y", "videos_y", "groups_y"};

  void SetUp() override {
    boot();
    set_int_global("INFO_ENABLED", 1);
    for (int i = 0; i < 6; ++i) {
      set_int_global(kSwitches[i], 0);
      set_int_global(kX[i], 5);
      // Rows 12 apart (y = 20, 32, 44 and so on to 80) let a drawn position tell which counter it
      // was.
      set_int_global(kY[i], 20 + 12 * i);
    }
  }
  // One message through the daemon, then the (x, y) of each counter drawn.
  std::vector<std::pair<int, int>> drawn() {
    // Pending work settles before the trace is cleared, so the trace then holds just what this one
    // message caused. Tests keep reading it until the next drawn().
    phone().settle();
    phone().log().clear_trace();
    phone().post_message(999);
    phone().settle();
    std::vector<std::pair<int, int>> out;
    for (const auto& c : calls("DrawText")) {
      int x = 0, y = 0;
      // The skipped first argument is not counted, so 2 means both x and y were read.
      if (std::sscanf(c.args.c_str(), "%*[^,], %d, %d", &x, &y) == 2) out.emplace_back(x, y);
    }
    return out;
  }
  // Measures the first DrawText of the latest drawn(): x1 = 5 and x2 = 12 give 7. Without a
  // readable call the result is -1.
  int box_width() {
    auto texts = calls("DrawText");
    int x1 = 0, x2 = 0;
    if (texts.empty() || std::sscanf(texts[0].args.c_str(), "%*[^,], %d, %*d, %d", &x1, &x2) != 2) return -1;
    return x2 - x1;
  }
};

TEST_F(UiIdle, EachSwitchDrawsItsCounterAtItsPlace) {
  for (int i = 0; i < 6; ++i) {
    // The others get 2, not 0, to show that only 1 switches a counter on. For i = 2 the single
    // draw is at (5, 44).
    for (int j = 0; j < 6; ++j) set_int_global(kSwitches[j], j == i ? 1 : 2);
    EXPECT_THAT(drawn(), ElementsAre(std::pair{5, 20 + 12 * i})) << kSwitches[i];
  }
  for (int j = 0; j < 6; ++j) set_int_global(kSwitches[j], 1);
  EXPECT_EQ(drawn().size(), 6u);
  EXPECT_EQ(calls("WideAlloc").size(), calls("WideFree").size());
}

TEST_F(UiIdle, NothingWithInfoOffOrAnotherWindowInFront) {
  set_int_global("MESSAGES_ENABLED", 1);
  set_int_global("INFO_ENABLED", 2);
  EXPECT_THAT(drawn(), IsEmpty());
  EXPECT_THAT(calls("WideAlloc"), IsEmpty());
  set_int_global("INFO_ENABLED", 1);
  call(agent(), "CreateWindow", {2});
  phone().settle();
  EXPECT_THAT(drawn(), IsEmpty());
  // Key 12 closes the window opened above, which puts the idle screen in front again.
  press(12);
  EXPECT_EQ(drawn().size(), 1u);
  gui().set_idle_check(1);
  EXPECT_THAT(drawn(), IsEmpty());
}

TEST_F(UiIdle, CountersGoAtTheFirstMessageThatDrawsNone) {
  struct Case {
    const char* what;
    std::function<void()> stop, resume;
  };
  const Case cases[] = {
      {"INFO_ENABLED 0", [&] { set_int_global("INFO_ENABLED", 0); }, [&] { set_int_global("INFO_ENABLED", 1); }},
      {"INFO_ENABLED 2", [&] { set_int_global("INFO_ENABLED", 2); }, [&] { set_int_global("INFO_ENABLED", 1); }},
      {"every counter switched off", [&] { set_int_global("MESSAGES_ENABLED", 0); },
       [&] { set_int_global("MESSAGES_ENABLED", 1); }},
      {"IdleCheck non-zero", [&] { gui().set_idle_check(1); }, [&] { gui().set_idle_check(0); }},
  };
  // The reference picture follows a message handled with the info off, so it holds no counter.
  set_int_global("INFO_ENABLED", 0);
  drawn();
  const auto bare = gui().screen_pixels();
  set_int_global("INFO_ENABLED", 1);
  set_int_global("MESSAGES_ENABLED", 1);
  for (const auto& c : cases) {
    // A counter must be on the screen first, or the comparison with the bare picture below would
    // prove nothing.
    ASSERT_EQ(drawn().size(), 1u) << c.what;
    ASSERT_NE(gui().screen_pixels(), bare) << c.what;
    c.stop();
    // No program draws again; the idle screen is back as it was all the same.
    EXPECT_THAT(drawn(), IsEmpty()) << c.what;
    EXPECT_EQ(gui().screen_pixels(), bare) << c.what;
    c.resume();
  }
}

// Both counts have one digit, so a wider box comes from the minus sign.
TEST_F(UiIdle, ANegativeCountIsDrawnWithItsSign) {
  set_int_global("MESSAGES_ENABLED", 1);
  qmservice::Counters c;
  c.messages = 1;
  write_feed("feed_info", c);
  drawn();
  int one = box_width();
  c.messages = -1;
  write_feed("feed_info", c);
  drawn();
  EXPECT_GT(box_width(), one);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
