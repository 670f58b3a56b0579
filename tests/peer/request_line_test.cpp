// The request log a newcomer reads: one line per request, secrets never in it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "peer_fixture.h"
#include "tools/qmservice/request_line.h"

namespace peer_test {
namespace {

using qmservice::Exchange;
using qmservice::Fault;
using qmservice::parse_request;

// 2026-12-22T06:51:02.123Z
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'797'922'262'123));

TEST(RequestLine, GivesTimeMethodPathStatusBytesAndFault) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<int> status;
    std::size_t sent;
    Fault fault;
    std::string line;
  } cases[] = {
      {"a login: the query, and so the password, stays out",
       "GET /login.php?email=a%40b&pass=s3cret HTTP/1.0\r\n\r\n", 200, 421, Fault::None,
       "2026-12-22T06:51:02.123Z GET /login.php 200 421 none"},
      {"a feed: cookie names, never values",
       "GET /feed.php HTTP/1.0\r\nCookie: remixsid=abc; remixmid=1001\r\nCookie: remixchk=x\r\n\r\n", 200, 265,
       Fault::Dribble, "2026-12-22T06:51:02.123Z GET /feed.php 200 265 dribble cookies=remixchk,remixmid,remixsid"},
      {"stalled: no status", "GET /feed.php HTTP/1.0\r\n\r\n", std::nullopt, 0, Fault::Stall,
       "2026-12-22T06:51:02.123Z GET /feed.php - 0 stall"},
      {"an answer fault", "GET /feed.php HTTP/1.0\r\n\r\n", 500, 190, Fault::ErrorPage,
       "2026-12-22T06:51:02.123Z GET /feed.php 500 190 error-page"},
      {"the fault under its one name", "GET /login.php HTTP/1.0\r\n\r\n", 200, 180, Fault::LoginWithoutCookies,
       "2026-12-22T06:51:02.123Z GET /login.php 200 180 no-cookies"},
      {"a head that never ended", "GET /feed.php HTTP/1.0\r\nHost: q", std::nullopt, 0, Fault::None,
       "2026-12-22T06:51:02.123Z GET /feed.php - 0 none incomplete"},
      {"garbage is escaped, one field stays one field", "G\x01T /a%0Ab\tc HTTP/1.0\r\n\r\n", 400, 160,
       Fault::None, "2026-12-22T06:51:02.123Z G%01T /a%250Ab%09c 400 160 none"},
      {"no request line", "\r\n\r\n", 400, 160, Fault::None, "2026-12-22T06:51:02.123Z - - 400 160 none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = parse_request(c.bytes);
    EXPECT_EQ(qmservice::format_request_line(Exchange{kWhen, request, c.status, c.sent, c.fault}), c.line);
  }
}

class RequestLineTest : public PeerTest {
 protected:
  RequestLineTest() : PeerTest(options()) {}
  qmservice::PeerOptions options() {
    qmservice::PeerOptions o;
    o.request_line = [this](const std::string& line) {
      // The peer calls this from its own thread while the test may be reading, so lines_ is
      // touched only under mutex_.
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    return o;
  }
  // Returns a copy made under the lock, so a test can walk through it while the peer goes on
  // adding lines.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(RequestLineTest, ThePeerWritesALinePerRequestWithoutPasswordOrCookieValues) {
  const qmservice::Cookies cookies = login();
  const Answer answer = feed(cookies);
  // One use is enough for the next feed; the two exchanges before it must be logged with "none".
  ASSERT_TRUE(peer_.set_fault(Fault::ResetMidAnswer, 1));
  const Answer cut = feed(cookies);
  ASSERT_EQ(cut.end, End::Reset);
  // Nothing waits before this copy is taken, so the peer has to write each line before the client
  // sees its connection end.
  const auto written = lines();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_NE(written[0].find(" GET /login.php 200 "), std::string::npos) << written[0];
  // The byte count covers the whole answer, headers included, because answer.bytes holds
  // everything that was received.
  EXPECT_TRUE(written[1].ends_with(" GET /feed.php 200 " + std::to_string(answer.bytes.size()) +
                                   " none cookies=remixchk,remixemail,remixmid,remixpass,remixsid"))
      << written[1];
  // For a cut answer the count is what really went out, so it equals what the client got before
  // the reset.
  EXPECT_NE(written[2].find(" 200 " + std::to_string(cut.bytes.size()) + " reset "), std::string::npos)
      << written[2];
  for (const std::string& line : written) {
    // "anna" stands for the e-mail address, which would show up if the login query or the value of
    // remixemail got into a line.
    for (const std::string& secret :
         {std::string(kPassword), cookies.remixpass, cookies.remixchk, cookies.remixsid, std::string("anna")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace peer_test
