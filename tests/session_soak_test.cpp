// Long runs against the peer: many polls leave nothing behind, and a
// simulated day of polls follows the peer's counters throughout.
#include <gmock/gmock.h>

#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

using qmservice::Counters;
using ::testing::IsEmpty;

class SessionSoak : public AgentTest {};

TEST_F(SessionSoak, HundredPollsLeaveMemoryAndSocketsAsTheyWere) {
  ASSERT_TRUE(start_polling());
  const auto blocks = phone().heap().live_blocks(agent().id);
  const auto bytes = phone().heap().live_bytes(agent().id);
  const int sockets = phone().data_connection().total_open();
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(run_polls(1)) << "poll " << i;
    ASSERT_EQ(phone().heap().live_blocks(agent().id), blocks) << "poll " << i;
    ASSERT_EQ(phone().heap().live_bytes(agent().id), bytes) << "poll " << i;
    ASSERT_EQ(phone().data_connection().total_open(), sockets) << "poll " << i;
  }
  EXPECT_EQ(sockets, 0);
  EXPECT_EQ(requests_to("/feed.php").size(), 101u);
  EXPECT_EQ(requests_to("/login.php").size(), 1u);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(SessionSoak, ADayOfPollsFollowsThePeer) {
  // Alerts are not what this is about.
  write_settings(account_settings({{cfg::kTimeout, "1"},
                                   {"Оповещения/Вибрация", "0"},
                                   {"Оповещения/Звук", "0"},
                                   {"Всплывающие сообщения/Показывать", "0"},
                                   {"Инфо на Idle/Показывать", "0"}}));
  peer();
  start_agent();
  ASSERT_TRUE(run_until_logged_in());
  const std::uint64_t start = phone().now();
  Counters want{};
  for (int minute = 0; minute < 1440; ++minute) {
    // The counters change every few polls, some of them going down.
    if (minute % 7 == 0) {
      want = {minute % 5, minute / 60, minute % 3, minute % 11, 0, (minute / 7) % 4};
      peer().set_counters(kEmail, want);
    }
    ASSERT_TRUE(run_polls(1, kTicksPerMinute + 1)) << "minute " << minute;
    ASSERT_EQ(feed_info(), want) << "minute " << minute;
  }
  // One poll a minute, from the first right after the login.
  EXPECT_EQ(phone().now() - start, 1439 * kTicksPerMinute);
  EXPECT_EQ(requests_to("/feed.php").size(), 1024u);  // the peer keeps the latest 1024
  EXPECT_EQ(peer().request_count(), 1441u);
  EXPECT_EQ(phone().data_connection().total_open(), 0);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
