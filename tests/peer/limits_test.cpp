// The peer's bounds: request size, idle time, number of connections, and
// requests that arrive in odd pieces.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include "peer_fixture.h"

namespace peer_test {
namespace {

using qmservice::Fault;
using qmservice::PeerOptions;

class LimitsTest : public PeerTest {
 protected:
  // Small limits keep the tests quick: silence ends a connection after 100 ms, and two connections
  // fill every slot.
  LimitsTest()
      : PeerTest(PeerOptions{.idle_timeout = 100ms, .max_connections = 2, .max_request_bytes = 64 * 1024}) {}
};

TEST_F(LimitsTest, AHeadLongerThanTheLimitIsRefusedAndThePeerServesOn) {
  // The head never gets its closing blank line. After 24 bytes of request line, 658 pads of 109
  // bytes bring it to 71,746, well past the limit of 65,536.
  std::string request = "GET /feed.php HTTP/1.0\r\n";
  while (request.size() < 70 * 1024) request += "X-Pad: " + std::string(100, 'p') + "\r\n";
  Connection connection(port_);
  ASSERT_TRUE(connection.ok());
  ASSERT_TRUE(connection.send(request));
  const Answer answer = connection.receive_all();
  // The unread rest of the request may turn the close into a reset.
  EXPECT_TRUE(answer.end == End::Closed || answer.end == End::Reset);
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.0 413 ")) << answer.bytes;
  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].complete);
  // The record stops at 65,537 bytes: the limit plus the one byte that shows it was passed.
  EXPECT_EQ(requests[0].raw, request.substr(0, 64 * 1024 + 1));

  EXPECT_EQ(agent_counters(feed(login()).bytes), kCounters);
}

TEST_F(PeerTest, BytesLeftUnreadAfterTheHeadStillEndTheAnswerWithAClose) {
  // A close with unread bytes in the socket would reset it: the peer reads
  // them away first, and skips that only when nothing follows the head.
  const std::string head = "GET /feed.php HTTP/1.0\r\nHost: quillmora.example\r\n";
  const std::string body(20'000, 'b');
  struct Case {
    const char* what;
    std::string request;
  };
  const Case cases[] = {
      {"a head alone", head + "\r\n"},
      {"a head and its body", head + "Content-Length: 20000\r\n\r\n" + body},
      {"a head and bytes it does not declare", head + "\r\n" + body},
  };
  for (const Case& c : cases) {
    const Answer answer = round_trip(port_, c.request);
    EXPECT_EQ(answer.end, End::Closed) << c.what;
    EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.0 ")) << c.what;
  }
}

TEST_F(LimitsTest, AnIdleConnectionIsClosedAndAnUnfinishedHeadRecorded) {
  Connection silent(port_);
  Connection unfinished(port_);
  // Breaks off within a header line, so the head can only end through the idle timeout.
  ASSERT_TRUE(unfinished.send("GET /feed.php HTTP/1.0\r\nHost: quil"));
  for (Connection* connection : {&silent, &unfinished}) {
    const Answer answer = connection->receive_all();
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_TRUE(answer.bytes.empty());
  }
  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 1u) << "a connection that sent nothing leaves no record";
  EXPECT_FALSE(requests[0].complete);
  EXPECT_EQ(requests[0].raw, "GET /feed.php HTTP/1.0\r\nHost: quil");
  // The path is known although the head never finished, because the request line had arrived
  // whole.
  EXPECT_EQ(requests[0].path, "/feed.php");
}

TEST_F(LimitsTest, ConnectionsBeyondTheLimitWaitForAFreeSlot) {
  // A count of 2 stalls just the first two requests; the third, once it gets a slot, is answered
  // normally.
  ASSERT_TRUE(peer_.set_fault(Fault::Stall, 2));
  Connection first(port_), second(port_);
  ASSERT_TRUE(first.send("GET /feed.php HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(second.send("GET /feed.php HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(peer_.wait_for_requests(2, 10s));

  // Accepted by the kernel, but not served while both slots are taken.
  Connection third(port_);
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE(third.send(login_request(percent_encode(kEmail), percent_encode(kPassword))));
  // This wait is as long as the idle timeout, so the test also needs stalled connections to keep
  // their slots beyond it. If either were dropped, the third would be served.
  EXPECT_FALSE(peer_.wait_for_requests(3, 100ms));
  EXPECT_EQ(peer_.open_connections(), 2u);

  // Closing the client's end releases the stalled connection's slot, and the login that was
  // already sent gets its answer.
  first.close();
  const Answer answer = third.receive_all();
  EXPECT_EQ(answer.end, End::Closed);
  EXPECT_TRUE(agent_cookies(answer.bytes).has_value()) << answer.bytes;
}

// Uses PeerTest directly, so the 100 ms idle timeout of LimitsTest does not apply to the slow
// sending.
TEST_F(PeerTest, ARequestArrivingByteByByteOrWithBareLineFeedsIsUnderstood) {
  const std::string crlf = login_request(percent_encode(kEmail), percent_encode(kPassword));
  const std::string lf = "GET /login.php?email=" + percent_encode(kEmail) + "&pass=" +
                         percent_encode(kPassword) + " HTTP/1.0\nHost: quillmora.example\n\n";
  for (const std::string& request : {crlf, lf}) {
    Connection connection(port_);
    ASSERT_TRUE(connection.ok());
    // Separate sends can split the head anywhere, even between a CR and its LF, so the peer has to
    // find the end of the head across reads.
    for (char c : request) ASSERT_TRUE(connection.send(std::string_view(&c, 1)));
    const Answer answer = connection.receive_all();
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_TRUE(agent_cookies(answer.bytes).has_value()) << answer.bytes;
    // The record keeps the bytes as sent; bare line feeds are not turned into CRLF.
    EXPECT_EQ(peer_.requests().back().raw, request);
  }
}

}  // namespace
}  // namespace peer_test
