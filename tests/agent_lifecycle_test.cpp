// Closing the daemon: its timers stop, its records are freed, the image is
// released, and nothing the program held is left behind.
#include <gmock/gmock.h>

#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class AgentLifecycle : public AgentTest {
 protected:
  void close_daemon() {
    ASSERT_NE(daemon(), nullptr);
    phone().machines().close(daemon()->id);
    phone().settle();
  }
  void expect_released_clean() {
    EXPECT_FALSE(agent().live);
    EXPECT_EQ(phone().timers().count(agent().id), 0u);
    EXPECT_EQ(phone().heap().live_blocks(agent().id), 0u);
    EXPECT_EQ(phone().data_connection().open_sockets(agent().id), 0);
    EXPECT_TRUE(phone().machines().of_owner(agent().id).empty());
    EXPECT_THAT(fault_texts(), IsEmpty());
  }
};

TEST_F(AgentLifecycle, ClosingBetweenPollsStopsTheTimersAndReleasesTheImage) {
  ASSERT_TRUE(start_polling());
  ASSERT_TRUE(timer("refresh"));
  // vibra and reconnect too, whatever their state.
  phone().timers().start(sym(agent(), "vibra"), phone().now() + 500, sym(agent(), "StopTimers"), agent().id);
  phone().timers().start(sym(agent(), "reconnect"), phone().now() + 500, sym(agent(), "StopTimers"), agent().id);
  phone().log().set_tracing(true);
  close_daemon();
  auto stops = phone().log().calls_of("TimerStop");
  ASSERT_GE(stops.size(), 3u);
  auto frees = phone().log().calls_of("MemFree");
  EXPECT_GE(frees.size(), 4u);  // buffer, feed_info, old_feed, then the image
  expect_released_clean();
  // Time goes on without any call into the released image.
  phone().run_for(5 * kTicksPerMinute);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(AgentLifecycle, ClosingInTheMiddleOfACycleClosesItsSocket) {
  ASSERT_TRUE(start_polling());
  peer().set_fault(qmservice::Fault::Stall, 1);
  ASSERT_TRUE(phone().run_until([&] { return int_global("connect_state") == 2; }, 2 * kTicksPerMinute));
  EXPECT_EQ(phone().data_connection().open_sockets(agent().id), 1);
  close_daemon();
  expect_released_clean();
}

TEST_F(AgentLifecycle, ASocketTheProgramForgotIsClosedAtUnloadAndReported) {
  ASSERT_TRUE(start_polling());
  peer().set_fault(qmservice::Fault::Stall, 1);
  ASSERT_TRUE(phone().run_until([&] { return int_global("connect_state") == 2; }, 2 * kTicksPerMinute));
  set_int_global("sock", -1);  // the program loses track of it
  close_daemon();
  EXPECT_FALSE(agent().live);
  EXPECT_EQ(phone().data_connection().open_sockets(agent().id), 0);
  EXPECT_THAT(fault_texts(), ::testing::ElementsAre(HasSubstr("left 1 sockets open at unload")));
}

}  // namespace
}  // namespace qmtest
