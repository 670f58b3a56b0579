// The alert after a growing feed: the vibration pattern, the sound and the
// popup, each by its switch, and nothing while the agent's window is in front.
#include <functional>

#include "phone/apps/ipc_receiver.h"
#include "platform/keys.h"
#include "tests/ui_fixture.h"

namespace qmtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Raises alerts with the switches written straight into the running image, then reads the outcome
// from the traced calls, the motor timeline, the played sounds and the count of open windows.
// SetUp boots first and leaves vibration as the one way switched on, with two pulses of one second
// at strength 60, so tests of sound or popup set the switches again. A test that opens a window
// beforehand clears the trace before its alert, so that calls made by the opening are not counted.
class UiAlerts : public UiTest {
 protected:
  void SetUp() override {
    boot();
    switches(1, 0, 0);
    set_int_global("VIBRA_POWER", 60);
    set_int_global("VIBRA_COUNTER", 2);
    set_int_global("VIBRA_DURATION", 1);
    set_int_global("VIBRA_PAUSE", 1);
  }
  void switches(int vibra, int sound, int messages) {
    set_int_global("USE_VIBRA", vibra);
    set_int_global("USE_SOUND", sound);
    set_int_global("USE_MESSAGES", messages);
  }
  // Motor changes since `from`, as (ticks after from, strength).
  std::vector<std::pair<std::uint64_t, std::uint32_t>> motor_since(std::uint64_t from) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
    // A change at the starting tick itself counts, as offset 0; skipping earlier ones also keeps
    // the unsigned subtraction from wrapping.
    for (const auto& c : phone().media().motor_timeline())
      if (c.tick >= from) out.emplace_back(c.tick - from, c.strength);
    return out;
  }
};

TEST_F(UiAlerts, TwoVibrationsOfOneSecondWithAPauseOfOneSecond) {
  std::uint64_t t0 = phone().now();
  alert();
  phone().run_for(2000);
  std::vector<std::uint64_t> ticks;
  for (const auto& c : calls("SetVibration")) ticks.push_back(c.tick - t0);
  // A second is 216 ticks, so on, off, on, off fall at 0, 216, 432 and 648; the 2000 ticks run
  // above leave room for an unwanted third pulse to show.
  EXPECT_THAT(ticks, ElementsAre(0, 216, 432, 648));
  EXPECT_THAT(motor_since(t0), ElementsAre(std::pair<std::uint64_t, std::uint32_t>{0, 60}, std::pair{216ull, 0u},
                                           std::pair{432ull, 60u}, std::pair{648ull, 0u}));
  EXPECT_EQ(int_global("now_vibra_counter"), 2);
  EXPECT_FALSE(timer("vibra"));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiAlerts, AnAlertDuringThePauseStartsTheCycleOver) {
  alert();
  phone().run_for(300);  // in the pause after the first vibration
  ASSERT_EQ(int_global("now_vibra_counter"), 1);
  std::uint64_t t1 = phone().now();
  alert();
  EXPECT_EQ(int_global("now_vibra_counter"), 0);
  EXPECT_EQ(phone().media().motor_strength(), 60u);
  // A full second again; the pause that was interrupted had 432 - 300 = 132 ticks left.
  EXPECT_EQ(timer_left("vibra"), 216u);
  EXPECT_TRUE(timer_calls("vibra", "Stop_Vibration"));
  phone().run_for(2000);
  // Two full vibrations from the restart.
  EXPECT_EQ(motor_since(t1).size(), 4u);
  // Two and not three: the vibration finished before the restart no longer counts.
  EXPECT_EQ(int_global("now_vibra_counter"), 2);
}

TEST_F(UiAlerts, NothingWhileTheAgentWindowIsOnTop) {
  put_sound();
  // With the three ways switched on and a sound in place, the silence below has to come from the
  // window in front.
  switches(1, 1, 1);
  call(agent(), "CreateWindow", {1});
  phone().settle();
  ASSERT_TRUE(agent_window_on_top());
  phone().log().clear_trace();
  alert();
  EXPECT_THAT(calls("SetVibration"), IsEmpty());
  EXPECT_THAT(calls("PlaySoundFile"), IsEmpty());
  EXPECT_THAT(calls("CreateStateMachine"), IsEmpty());
  EXPECT_EQ(open_agent_windows(), 1);
}

// However the agent's window came to the front, news does not alert over
// it; over anything else it does.
TEST_F(UiAlerts, NothingOverTheAgentsOwnWindowHoweverItWasOpened) {
  struct Way {
    const char* name;
    std::function<void()> open;
    bool agents_window_in_front;
  };
  // Each way needs to start with no agent window open, which the end of the loop restores. Sound
  // and popup stay off from SetUp, so the vibration call alone tells whether the alert ran. The
  // last entry is the counter-check: the same alert does vibrate with nothing of the agent's in
  // front.
  const Way ways[] = {
      {"the popup", [&] { call(agent(), "CreateWindow", {1}); }, true},
      {"the menu by command 1", [&] { phone().ipc_receiver().send_request(1); }, true},
      {"the menu by the launcher", [&] { start("qmopen"); }, true},
      {"the menu from the popup's left soft key",
       [&] {
         call(agent(), "CreateWindow", {1});
         phone().settle();
         press(keys::kLeftSoft);
       },
       true},
      // The menu closes on a section's item and leaves its host in front.
      {"the menu host after its menu closed",
       [&] {
         phone().ipc_receiver().send_request(1);
         phone().settle();
         press(keys::kDown);
         press(keys::kEnter);
       },
       true},
      {"the popup after the menu it opened closed",
       [&] {
         call(agent(), "CreateWindow", {1});
         phone().settle();
         press(keys::kLeftSoft);
         press(keys::kDown);
         press(keys::kEnter);
       },
       true},
      {"nothing of the agent's", [] {}, false},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    w.open();
    phone().settle();
    ASSERT_EQ(agent_window_on_top(), w.agents_window_in_front);
    const int windows = open_agent_windows();
    phone().log().clear_trace();
    alert();
    EXPECT_EQ(calls("SetVibration").empty(), w.agents_window_in_front);
    EXPECT_EQ(open_agent_windows(), windows);
    // The limit of four presses turns a window that will not close into a failed assertion instead
    // of an endless loop.
    for (int i = 0; i < 4 && open_agent_windows() > 0; ++i) press(keys::kRed);
    ASSERT_EQ(open_agent_windows(), 0);
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiAlerts, NoGrowthNoAlert) {
  switches(1, 1, 1);
  put_sound();
  qmservice::Counters c;
  // Equal and above zero: an alert that looked at the latest value alone would go off here.
  c.messages = 5;
  write_feed("old_feed", c);
  write_feed("feed_info", c);
  call(agent(), "AlertStep");
  phone().settle();
  EXPECT_THAT(calls("SetVibration"), IsEmpty());
  EXPECT_THAT(calls("PlaySoundFile"), IsEmpty());
  EXPECT_EQ(open_agent_windows(), 0);
}

TEST_F(UiAlerts, TheSoundPathIsSplitAtItsLastBackslash) {
  put_sound();
  switches(0, 1, 0);
  set_int_global("SOUND_POWER", 3);
  alert();
  ASSERT_EQ(phone().media().played().size(), 1u);
  // The recorded path is the whole one again, so folder and file name still fit together after the
  // split.
  EXPECT_EQ(phone().media().played()[0].path, kSound);
  EXPECT_EQ(phone().media().played()[0].volume, 3u);
  ASSERT_EQ(calls("PlaySoundFile").size(), 1u);
  // The two strings of Play live only for the call.
  EXPECT_EQ(calls("WideAlloc").size(), calls("WideFree").size());
}

TEST_F(UiAlerts, AMissingSoundStillVibratesAndOpensThePopup) {
  std::filesystem::remove(*phone().drives().resolve(kSound));
  switches(1, 1, 1);
  alert();
  EXPECT_THAT(calls("PlaySoundFile"), IsEmpty());
  EXPECT_TRUE(phone().media().played().empty());
  // The one call is the start of the first pulse; its stop is a second away.
  EXPECT_EQ(calls("SetVibration").size(), 1u);
  EXPECT_EQ(open_agent_windows(), 1);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(UiAlerts, OnlyTheValueOneSwitchesAWayOn) {
  put_sound();
  // Two is non-zero, so this tells a comparison with 1 from a plain truth test.
  switches(2, 2, 2);
  alert();
  EXPECT_THAT(calls("SetVibration"), IsEmpty());
  EXPECT_THAT(calls("PlaySoundFile"), IsEmpty());
  EXPECT_EQ(open_agent_windows(), 0);
}

TEST_F(UiAlerts, AFolderPartBeyond127BytesIsNotPlayed) {
  // 127 bytes of folder part fit the buffer with its terminator; 128 do not.
  for (std::size_t letters : {123u, 124u}) {
    // Three characters of drive and one closing backslash surround the letters: 3 + 123 + 1 = 127
    // and 3 + 124 + 1 = 128.
    std::string folder = "0:\\" + std::string(letters, 'a') + "\\";
    phone().drives().make_dirs(folder.substr(0, folder.size() - 1));
    // The file has to exist, or the longer path would go unplayed for being missing rather than
    // for its length.
    ASSERT_TRUE(phone().drives().write_file(folder + "x.wav", wav_file(8000, 1, 8, 80)));
    phone().log().clear_trace();
    call(agent(), "Play", {guest_text(folder + "x.wav"), 2});
    EXPECT_EQ(calls("PlaySoundFile").size(), folder.size() <= 127 ? 1u : 0u) << folder.size();
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
