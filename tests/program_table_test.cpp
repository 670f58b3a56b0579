// Faults at the edges of time and of a program's life: timers that would hold
// time still, an image freed by an ordinary call, and image space used again.
#include <gmock/gmock.h>

#include <cstdlib>

#include "tests/phone_fixture.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace qmtest {
namespace {

class ProgramEdges : public PhoneTest {};

// A timer fires no earlier than the next tick, as a hardware timer would:
// one armed for 0 (or less) cannot fire again and again at the same tick.
TEST_F(ProgramEdges, ATimerFiresNoEarlierThanTheNextTick) {
  struct Case {
    int ticks;
    std::uint64_t fires_after;
  };
  const Case cases[] = {{0, 1}, {-5, 1}, {1, 1}, {10, 10}};
  auto& p = start("phone_probe");
  for (const auto& c : cases) {
    int before = global<int>(p, "timer_fired");
    std::uint64_t armed_at = phone().now();
    call(p, "probe_arm_timer", {static_cast<std::uint32_t>(c.ticks)});
    phone().settle();
    EXPECT_EQ(global<int>(p, "timer_fired"), before) << c.ticks << " fired without time moving";
    ASSERT_TRUE(phone().run_until([&] { return global<int>(p, "timer_fired") > before; }, 100)) << c.ticks;
    EXPECT_EQ(phone().now() - armed_at, c.fires_after) << c.ticks;
  }
}

// Freed by an ordinary MemFree call, the image's code stops when the call
// returns: a fault that names the program, and nothing of it runs again.
TEST_F(ProgramEdges, CodeOfAnImageFreedByAnOrdinaryCallStopsAtTheReturn) {
  auto& p = start("phone_probe");
  std::uint32_t flag = phone().heap().alloc(4, phone::kPhoneOwner);
  phone().memory().write<std::int32_t>(flag, 0);
  std::uint32_t again = sym(p, "probe_entries");
  EXPECT_FALSE(phone().call_symbol(p, "probe_free_self", {p.base, flag}));
  EXPECT_EQ(phone().memory().read<std::int32_t>(flag), 0) << "the code after MemFree ran";
  ASSERT_FALSE(phone().log().faults().empty());
  const auto& f = phone().log().faults().front();
  EXPECT_EQ(f.program, "phone_probe");
  EXPECT_THAT(f.what, HasSubstr("released its own image"));
  phone().settle();
  EXPECT_FALSE(p.live);
  std::size_t faults = phone().log().faults().size();
  EXPECT_FALSE(phone().call(again, {}, "a test call"));
  EXPECT_EQ(phone().log().faults().size(), faults + 1);
}

// The tail jump of image_release is the way that works: no fault.
TEST_F(ProgramEdges, ReleaseByTheTailJumpIsNoFault) {
  auto& p = start("phone_probe");
  call(p, "probe_release");
  phone().settle();
  EXPECT_FALSE(p.live);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

// qmopen loads and releases itself at every start. Released space is used
// again, so every start works and neither the image space nor the table
// grows. QM_LAUNCHER_STARTS sets the count; `make starts` runs 100000.
TEST_F(ProgramEdges, TheLauncherStartsAgainAndAgainInFlatSpace) {
  int starts = 1200;  // past the 1017 starts that once filled the space
  if (const char* n = std::getenv("QM_LAUNCHER_STARTS")) starts = std::atoi(n);
  std::string path = install_image("qmopen");
  std::uint32_t top_after_fill = 0;
  std::size_t table_after_fill = 0;
  const int fill = 100;  // by then the first released spans are in use again
  for (int i = 0; i < starts; ++i) {
    auto r = phone().start_program(path);
    ASSERT_TRUE(r.program) << "start " << i + 1 << ": " << r.error;
    phone().settle();
    ASSERT_FALSE(r.program->live) << "start " << i + 1;
    if (i + 1 == fill) {
      top_after_fill = phone().programs().space().top();
      table_after_fill = phone().programs().size();
    }
  }
  ASSERT_GE(starts, fill);
  EXPECT_EQ(phone().programs().space().top(), top_after_fill);
  EXPECT_LE(phone().programs().size(), table_after_fill);
  EXPECT_LE(phone().programs().space().released_count(), table_after_fill);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
