// The vibration motor: a timeline of strength changes that programs drive
// with SetVibration, in the event log as a user would feel it.
#include <gmock/gmock.h>

#include "tests/media_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace qmtest {
namespace {

using Change = phone::Media::MotorChange;

// The cast lets tests pass plain int ticks without a signed/unsigned comparison; strengths are
// passed unsigned for the same reason.
MATCHER_P2(ChangeIs, tick, strength, "") { return arg.tick == static_cast<std::uint64_t>(tick) && arg.strength == strength; }

class MediaVibration : public MediaProbeTest {};

// Three runs of 216 ticks put the changes at 0, 216, 432 and 648. Seven calls... leave five
// entries, since the repeated 0 adds none.
TEST_F(MediaVibration, TimelineHoldsEachChangeAtItsTick) {
  call(probe_, "probe_vibrate", {15});
  phone().run_for(216);
  call(probe_, "probe_vibrate", {0});
  call(probe_, "probe_vibrate", {0});  // already off: no change to note
  phone().run_for(216);
  call(probe_, "probe_vibrate", {15});
  // A new strength while the motor runs is a change of its own: both entries carry tick 432, in
  // call order, with no "off" between them.
  call(probe_, "probe_vibrate", {40});
  phone().run_for(216);
  call(probe_, "probe_vibrate", {0});

  EXPECT_THAT(media().motor_timeline(),
              ElementsAre(ChangeIs(0, 15u), ChangeIs(216, 0u), ChangeIs(432, 15u), ChangeIs(432, 40u), ChangeIs(648, 0u)));
  EXPECT_EQ(media().motor_strength(), 0u);
  EXPECT_THAT(events("vibration"),
              ElementsAre("vibration on at strength 15", "vibration off", "vibration on at strength 15",
                          "vibration on at strength 40", "vibration off"));
}

TEST_F(MediaVibration, StrengthAboveTheMotorsRangeRunsItAtFull) {
  // The largest 32-bit value must be clamped to kMaxStrength and not be reported as a fault.
  call(probe_, "probe_vibrate", {0xFFFFFFFFu});
  EXPECT_EQ(media().motor_strength(), phone::Media::kMaxStrength);
  EXPECT_TRUE(fault_texts().empty());
}

TEST_F(MediaVibration, UnloadStopsAMotorTheProgramLeftRunning) {
  call(probe_, "probe_vibrate", {30});
  call(probe_, "probe_release");
  // The unload happens while the phone settles, so the motor may be checked only after this. No
  // time has been run, which is why the stop is also noted at tick 0.
  phone().settle();
  ASSERT_FALSE(probe_.live);
  EXPECT_EQ(media().motor_strength(), 0u);
  EXPECT_THAT(media().motor_timeline(), ElementsAre(ChangeIs(0, 30u), ChangeIs(0, 0u)));
  EXPECT_THAT(fault_texts(), ElementsAre(HasSubstr("left the vibration motor on at unload")));
}

TEST_F(MediaVibration, UnloadOfAnotherProgramLeavesTheMotorAlone) {
  // A second program from the same image: the motor's stop at unload must follow the program that
  // set it, not the image's name.
  auto& other = start("media_probe");
  call(probe_, "probe_vibrate", {30});
  call(other, "probe_release");
  phone().settle();
  EXPECT_EQ(media().motor_strength(), 30u);
  EXPECT_TRUE(fault_texts().empty());
}

}  // namespace
}  // namespace qmtest
