// Each fault as a client on the wire sees it.
#include <gtest/gtest.h>

#include <cerrno>

#include "peer_fixture.h"

namespace peer_test {
namespace {

using qmservice::Cookies;
using qmservice::Fault;

using FaultTest = PeerTest;

constexpr std::size_t kAgentBuffer = 16383;  // the most the agent ever receives

TEST_F(FaultTest, RefuseTurnsConnectionsAwayUntilClearedThenTheSamePortServes) {
  // A served connection first, so the port has one in TIME_WAIT.
  const Cookies cookies = login();
  ASSERT_TRUE(peer_.set_fault(Fault::Refuse, 1));
  // The fault was set with a count of 1, yet all three attempts are refused: this one lasts until
  // it is cleared.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Connection refused(port_);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ECONNREFUSED);
  }
  EXPECT_EQ(peer_.fault(), Fault::Refuse) << "refusals are not counted";
  ASSERT_TRUE(peer_.set_fault(Fault::None));
  EXPECT_EQ(peer_.port(), port_);
  EXPECT_EQ(agent_counters(feed(cookies).bytes), kCounters);
  // The login and the feed. The three refused attempts never became requests.
  EXPECT_EQ(peer_.request_count(), 2u);
}

TEST(FaultBeforeStart, APeerStartedWhileRefusingHoldsItsPortAndServesOnceCleared) {
  qmservice::ServicePeer peer;
  ASSERT_TRUE(peer.set_fault(Fault::Refuse));
  // A real port is handed out even while connections are refused, and the last request reaches
  // that same number without a second start().
  const std::uint16_t port = peer.start();
  ASSERT_NE(port, 0);
  EXPECT_EQ(Connection(port).error(), ECONNREFUSED);
  ASSERT_TRUE(peer.set_fault(Fault::None));
  EXPECT_EQ(round_trip(port, "GET /feed.php HTTP/1.0\r\n\r\n").end, End::Closed);
}

TEST_F(FaultTest, ResetMidAnswerSendsAPrefixThenResets) {
  const Cookies cookies = login();
  const Answer normal = feed(cookies);
  ASSERT_EQ(normal.end, End::Closed);

  ASSERT_TRUE(peer_.set_fault(Fault::ResetMidAnswer, 1));
  const Answer cut = feed(cookies);
  EXPECT_EQ(cut.end, End::Reset);
  EXPECT_FALSE(cut.bytes.empty());
  EXPECT_LT(cut.bytes.size(), normal.bytes.size());
  // Comparing bytes works because the same cookies give the same feed each time, which the last
  // check of this test confirms.
  EXPECT_TRUE(normal.bytes.starts_with(cut.bytes));
  // The count of 1 is used up, so the fault has cleared itself.
  EXPECT_EQ(peer_.fault(), Fault::None);

  const Answer after = feed(cookies);
  EXPECT_EQ(after.end, End::Closed);
  EXPECT_EQ(after.bytes, normal.bytes);
}

TEST_F(FaultTest, StallReadsTheRequestAndHoldsTheConnectionUntilTheClientCloses) {
  ASSERT_TRUE(peer_.set_fault(Fault::Stall));
  // The short limit is what ends receive_all() below, since the peer neither answers nor closes.
  // It only has to outlast a peer that would answer by mistake.
  Connection connection(port_, 200ms);
  ASSERT_TRUE(connection.ok());
  ASSERT_TRUE(connection.send(login_request(percent_encode(kEmail), percent_encode(kPassword))));
  ASSERT_TRUE(peer_.wait_for_requests(1, 10s));
  EXPECT_TRUE(peer_.requests().front().complete);

  const Answer answer = connection.receive_all();
  EXPECT_EQ(answer.end, End::TimedOut);
  EXPECT_TRUE(answer.bytes.empty());
  EXPECT_EQ(peer_.open_connections(), 1u);
  EXPECT_FALSE(peer_.cookies_for(kEmail).has_value()) << "a stalled request is never handled";

  connection.close();
  EXPECT_TRUE(peer_.wait_until_idle(10s));
}

TEST_F(FaultTest, StopClosesStalledConnections) {
  ASSERT_TRUE(peer_.set_fault(Fault::Stall));
  Connection first(port_), second(port_);
  ASSERT_TRUE(first.send("GET /feed.php HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(second.send("GET /feed.php HTTP/1.0\r\n\r\n"));
  // Both requests must have been read before stop(). Closing a socket with unread input can send a
  // reset, while the loop below expects an orderly end.
  ASSERT_TRUE(peer_.wait_for_requests(2, 10s));
  peer_.stop();
  EXPECT_FALSE(peer_.running());
  EXPECT_EQ(peer_.open_connections(), 0u);
  for (Connection* connection : {&first, &second}) {
    const Answer answer = connection->receive_all();
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_TRUE(answer.bytes.empty());
  }
}

TEST_F(FaultTest, DribbleStillDeliversTheWholeAnswerAndCloses) {
  const Cookies cookies = login();
  const Answer normal = feed(cookies);
  // Set without a count, the fault stays on for both the feed and the login that follow, until it
  // is set to None.
  ASSERT_TRUE(peer_.set_fault(Fault::Dribble));
  const Answer dribbled = feed(cookies);
  EXPECT_EQ(dribbled.end, End::Closed);
  EXPECT_EQ(dribbled.bytes, normal.bytes);
  // A login dribbled still hands out a usable session.
  const Cookies again = login();
  ASSERT_TRUE(peer_.set_fault(Fault::None));
  EXPECT_EQ(agent_counters(feed(again).bytes), kCounters);
}

TEST_F(FaultTest, OversizeFeedRunsPastTheAgentsBufferWithTheCountersEarly) {
  ASSERT_TRUE(peer_.set_fault(Fault::Oversize, 1));
  // A login is not a feed answer and leaves the count alone.
  const Cookies cookies = login();
  const Answer big = feed(cookies);
  EXPECT_EQ(big.end, End::Closed);
  EXPECT_GT(big.bytes.size(), kAgentBuffer);
  // The counters must lie wholly within the first 4096 bytes: the two checks below cut the answer
  // there and at the buffer size, and both pieces must still parse.
  EXPECT_LT(big.bytes.find("info{id="), 4096u);
  EXPECT_EQ(agent_counters(std::string_view(big.bytes).substr(0, 4096)), kCounters);
  EXPECT_EQ(agent_counters(std::string_view(big.bytes).substr(0, kAgentBuffer)), kCounters);

  // The big answer used up the count of 1, so the same request now gets a feed of normal size.
  const Answer next = feed(cookies);
  EXPECT_LT(next.bytes.size(), kAgentBuffer);
  EXPECT_EQ(agent_counters(next.bytes), kCounters);
}

TEST_F(FaultTest, ErrorPageReplacesTheNextAnswersWhateverTheyAre) {
  const Cookies cookies = login();
  // Two answers are replaced, one login and one feed, so the fault is over by the last feed of
  // this test.
  ASSERT_TRUE(peer_.set_fault(Fault::ErrorPage, 2));
  const Answer login_answer = round_trip(port_, login_request(percent_encode(kEmail), percent_encode(kPassword)));
  const Answer feed_answer = feed(cookies);
  for (const Answer* answer : {&login_answer, &feed_answer}) {
    EXPECT_EQ(answer->end, End::Closed);
    EXPECT_TRUE(answer->bytes.starts_with("HTTP/1.0 500 ")) << answer->bytes;
    EXPECT_EQ(answer->bytes.find("info{id="), std::string::npos);
    EXPECT_EQ(answer->bytes.find("remix"), std::string::npos);
  }
  // The failed login must not have started a new session, or the cookies the client still holds
  // would stop matching.
  EXPECT_EQ(peer_.cookies_for(kEmail), cookies);
  EXPECT_EQ(agent_counters(feed(cookies).bytes), kCounters);
}

TEST_F(FaultTest, LoginWithoutCookiesKeepsTheEarlierSession) {
  const Cookies cookies = login();
  ASSERT_TRUE(peer_.set_fault(Fault::LoginWithoutCookies, 1));
  const Answer answer = round_trip(port_, login_request(percent_encode(kEmail), percent_encode(kPassword)));
  EXPECT_EQ(answer.end, End::Closed);
  // The status is the one of a successful login, so a client can notice this fault only by the
  // missing cookies.
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.0 200 ")) << answer.bytes;
  EXPECT_EQ(answer.bytes.find("remix"), std::string::npos) << answer.bytes;
  EXPECT_EQ(peer_.cookies_for(kEmail), cookies);
  EXPECT_EQ(agent_counters(feed(cookies).bytes), kCounters);
  EXPECT_NE(login(), cookies) << "the next login hands out a new session";
}

}  // namespace
}  // namespace peer_test
