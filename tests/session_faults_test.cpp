// Whatever the peer does wrong, polling goes on: the failed cycle is
// retried through reconnect, and the next good answer is parsed.
#include <gmock/gmock.h>

#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

using qmservice::Counters;
using qmservice::Fault;
using ::testing::IsEmpty;

class SessionFaults : public AgentTest {
 protected:
  static constexpr std::uint64_t kReconnectTicks = 2 * kReconnectTicksPerSecond;  // RECONNECT_TIMEOUT 2
  const Counters first_{.messages = 1, .friends = 2, .events = 3, .photos = 4, .videos = 5, .groups = 6};
  const Counters second_{.messages = 7, .friends = 2, .events = 3, .photos = 9, .videos = 5, .groups = 6};

  void start_polling() {
    write_settings(account_settings());
    peer().set_counters(kEmail, first_);
    start_agent();
    ASSERT_TRUE(run_polls(1));
    ASSERT_EQ(feed_info(), first_);
  }
  // Runs to the moment the next poll begins.
  void run_to_next_poll() {
    ASSERT_TRUE(phone().run_until([&] { return !timer("refresh"); }, kTicksPerMinute + 1));
  }
  bool run_until_counters(const Counters& want, std::uint64_t max_ticks) {
    return phone().run_until([&] { return feed_info() == want && poll_done(std::nullopt); }, max_ticks);
  }
  // After recovery every poll is one request: no cycle runs twice.
  void expect_steady_polling() {
    std::size_t before = requests_to("/feed.php").size();
    ASSERT_TRUE(run_polls(3));
    EXPECT_EQ(requests_to("/feed.php").size(), before + 3);
    EXPECT_EQ(phone().data_connection().open_sockets(agent().id), 0);
    EXPECT_EQ(requests_to("/login.php").size(), 1u);
    EXPECT_THAT(fault_texts(), IsEmpty());
  }
};

TEST_F(SessionFaults, EachPeerFaultIsRecoveredAndTheNextAnswerParsed) {
  struct Case {
    Fault fault;
    int notices;          // "Отсутствует подключение!" shown
    std::uint64_t within;  // ticks from the start of the failed poll
  };
  const Case cases[] = {
      {Fault::ResetMidAnswer, 1, kReconnectTicks + 10},
      {Fault::Stall, 0, kReconnectTicks + 10},  // the connection time-out starts it again at once
      {Fault::Dribble, 0, 10},
      {Fault::Oversize, 0, 10},
      {Fault::ErrorPage, 0, kTicksPerMinute + 10},  // not a feed: the next poll parses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(qmservice::fault_name(c.fault)));
    const std::size_t notices_before = events_of("message").size();
    start_polling();
    peer().set_counters(kEmail, second_);
    ASSERT_TRUE(peer().set_fault(c.fault, 1));
    run_to_next_poll();
    std::uint64_t began = phone().now();
    if (c.fault == Fault::ErrorPage) {
      // The error page leaves the counters as they were and arms refresh.
      ASSERT_TRUE(phone().run_until([&] { return poll_done(std::nullopt); }, 10));
      EXPECT_EQ(feed_info(), first_);
      EXPECT_EQ(timer_left("refresh"), kTicksPerMinute);
    }
    ASSERT_TRUE(run_until_counters(second_, c.within));
    EXPECT_LE(phone().now() - began, c.within);
    EXPECT_EQ(events_of("message").size() - notices_before, std::size_t(c.notices));
    if (c.fault == Fault::Oversize) {
      EXPECT_EQ(int_global("pbuf"), 16383);
    }
    expect_steady_polling();
    // Next case on a fresh daemon.
    phone().machines().close(daemon()->id);
    phone().settle();
    peer().set_fault(Fault::None);
    peer().clear_requests();
  }
}

TEST_F(SessionFaults, RefusedConnectionsAreRetriedUntilThePeerIsBack) {
  start_polling();
  peer().set_counters(kEmail, second_);
  ASSERT_TRUE(peer().set_fault(Fault::Refuse));
  run_to_next_poll();
  ASSERT_TRUE(phone().run_until([&] { return events_of("message").size() == 3; }, 3 * kReconnectTicks + 10));
  EXPECT_TRUE(timer_calls("reconnect", "do_start_connection"));
  EXPECT_FALSE(timer("refresh"));
  ASSERT_TRUE(peer().set_fault(Fault::None));
  ASSERT_TRUE(run_until_counters(second_, kReconnectTicks + 10));
  expect_steady_polling();
}

TEST_F(SessionFaults, AShortAnswerIsNotReadWithTheTailOfAnEarlierOne) {
  start_polling();
  // What an earlier, longer answer would have left behind the next one.
  std::string tail(16383, 'x');
  const std::string stale = "info{id=1,friends{count=50},messages{count=50},events{count=50},photos{count=50},"
                            "videos{count=50},groups{count=50}}";
  tail.replace(9000, stale.size(), stale);
  phone().memory().write_bytes(sym(agent(), "buf"), {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()});
  ASSERT_TRUE(peer().set_fault(Fault::ErrorPage, 1));
  peer().set_counters(kEmail, second_);
  run_to_next_poll();
  ASSERT_TRUE(phone().run_until([&] { return poll_done(std::nullopt); }, kReconnectTicks));
  EXPECT_EQ(feed_info(), first_);
  ASSERT_TRUE(run_until_counters(second_, kTicksPerMinute + 10));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(SessionFaults, ALoginAnswerWithoutCookiesKeepsTheEarlierOnes) {
  start_polling();
  auto earlier = cookies();
  ASSERT_TRUE(peer().set_fault(Fault::LoginWithoutCookies, 1));
  peer().set_counters(kEmail, second_);
  // A new login on request, as the inter-program command asks for one.
  run_to_next_poll();
  phone().settle();
  set_int_global("mode", 1);
  ASSERT_TRUE(run_polls(1));
  EXPECT_EQ(requests_to("/login.php").size(), 2u);
  EXPECT_EQ(cookies(), earlier);
  EXPECT_EQ(feed_info(), second_);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(SessionFaults, ACycleStartedDuringAnotherClosesTheEarlierSocket) {
  start_polling();
  ASSERT_TRUE(peer().set_fault(Fault::Stall, 1));
  peer().set_counters(kEmail, second_);
  run_to_next_poll();
  ASSERT_TRUE(phone().run_until([&] { return int_global("connect_state") == 2; }, 10));
  int stalled = int_global("sock");
  ASSERT_EQ(phone().data_connection().open_sockets(agent().id), 1);
  call(agent(), "do_start_connection");
  phone().settle();
  EXPECT_NE(int_global("sock"), stalled);
  EXPECT_LE(phone().data_connection().open_sockets(agent().id), 1);
  ASSERT_TRUE(run_until_counters(second_, 10));
  EXPECT_EQ(phone().data_connection().open_sockets(agent().id), 0);
  EXPECT_TRUE(events_of("message").empty());
  expect_steady_polling();
}

}  // namespace
}  // namespace qmtest
