// Login and feed as the agent performs them, and what the peer records.
#include <gtest/gtest.h>

#include "peer_fixture.h"

namespace peer_test {
namespace {

using qmservice::Cookies;
using qmservice::Counters;

using SessionTest = PeerTest;

TEST_F(SessionTest, LoginThenFeedGivesTheCountersToTheAgentsParser) {
  // Sent directly and not through login(), because the checks below need the bytes of the answer
  // and not just its cookies.
  const Answer login = round_trip(port_, login_request(percent_encode(kEmail), percent_encode(kPassword)));
  ASSERT_EQ(login.end, End::Closed);
  EXPECT_TRUE(login.bytes.starts_with("HTTP/1.0 200 ")) << login.bytes;
  const auto cookies = agent_cookies(login.bytes);
  ASSERT_TRUE(cookies.has_value()) << login.bytes;
  // The peer's own view of the session must agree with what a plain text search finds in its
  // answer.
  EXPECT_EQ(cookies, peer_.cookies_for(kEmail));
  // The agent's buffers hold 99, 19, 9 and 99 characters.
  EXPECT_FALSE(cookies->remixpass.empty());
  EXPECT_LE(cookies->remixpass.size(), 99u);
  EXPECT_FALSE(cookies->remixmid.empty());
  EXPECT_LE(cookies->remixmid.size(), 19u);
  EXPECT_FALSE(cookies->remixchk.empty());
  EXPECT_LE(cookies->remixchk.size(), 9u);
  EXPECT_FALSE(cookies->remixsid.empty());
  EXPECT_LE(cookies->remixsid.size(), 99u);
  // The agent finds the feed by searching for this marker, so a login page must not contain it.
  EXPECT_EQ(login.bytes.find("info{id="), std::string::npos);

  const Answer feed = round_trip(port_, feed_request(*cookies, kEmail));
  ASSERT_EQ(feed.end, End::Closed);
  EXPECT_TRUE(feed.bytes.starts_with("HTTP/1.0 200 ")) << feed.bytes;
  EXPECT_NE(feed.bytes.find("Connection: close\r\n"), std::string::npos);
  // The remixmid cookie is also the id in the feed. The comma makes the whole number match: 1001
  // would otherwise be found in 10012 too.
  EXPECT_NE(feed.bytes.find("info{id=" + cookies->remixmid + ","), std::string::npos) << feed.bytes;
  EXPECT_EQ(agent_counters(feed.bytes), kCounters) << feed.bytes;
}

TEST_F(SessionTest, CountersChangedWhileRunningShowUpInTheNextFeed) {
  const Cookies cookies = login();
  // Every value differs from its counterpart in kCounters, so a counter that kept its old value
  // would be noticed.
  constexpr Counters kLater{.messages = 9, .friends = 0, .events = 12, .photos = 1, .videos = 0, .groups = 40};
  ASSERT_TRUE(peer_.set_counters(kEmail, kLater));
  EXPECT_EQ(peer_.counters(kEmail), kLater);
  // The cookies date from before the change: new counters do not end a session.
  EXPECT_EQ(agent_counters(feed(cookies).bytes), kLater);
  // An unknown address is refused and not added as a new account.
  EXPECT_FALSE(peer_.set_counters("nobody@mail.example", kLater));
}

TEST_F(SessionTest, WrongCredentialsGiveAPageWithoutCookies) {
  const struct {
    std::string_view email, password;
  } cases[] = {
      {kEmail, "wrong"},
      {kEmail, ""},
      {kEmail, "S3CRET"},
      {"nobody@mail.example", kPassword},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + std::string(c.password));
    const Answer answer = round_trip(port_, login_request(percent_encode(c.email), percent_encode(c.password)));
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.0 ")) << answer.bytes;
    // All four cookie keys begin with "remix", so one search rules them all out. The status is
    // left open; only the HTTP version is checked.
    EXPECT_EQ(answer.bytes.find("remix"), std::string::npos) << answer.bytes;
  }
  // Nobody has logged in successfully in this test, so a session here could only come from one of
  // the failed attempts.
  EXPECT_FALSE(peer_.cookies_for(kEmail).has_value());
  // A query without the parameters at all.
  const Answer bare = round_trip(port_, "GET /login.php HTTP/1.0\r\n\r\n");
  EXPECT_EQ(bare.end, End::Closed);
  EXPECT_EQ(bare.bytes.find("remix"), std::string::npos);
}

TEST_F(SessionTest, FeedWithCookiesOtherThanTheLastLoginsIsAnErrorPage) {
  const Cookies first = login();
  // The second login replaces the first session, and its cookies are the valid set that the cases
  // below alter.
  const Cookies cookies = login();
  // Asserted because equal sessions would turn the "earlier login" case into a valid feed.
  ASSERT_NE(first.remixsid, cookies.remixsid) << "every login starts a new session";
  const struct {
    const char* name;
    Cookies cookies;
    std::string email;
  } cases[] = {
      {"earlier login", first, std::string(kEmail)},
      {"remixpass", {"x" + cookies.remixpass, cookies.remixmid, cookies.remixchk, cookies.remixsid}, std::string(kEmail)},
      {"remixmid", {cookies.remixpass, cookies.remixmid + "0", cookies.remixchk, cookies.remixsid}, std::string(kEmail)},
      {"remixchk", {cookies.remixpass, cookies.remixmid, "0", cookies.remixsid}, std::string(kEmail)},
      {"remixsid", {cookies.remixpass, cookies.remixmid, cookies.remixchk, ""}, std::string(kEmail)},
      {"remixemail", cookies, "other@mail.example"},
      {"empty", {}, ""},
  };
  // From the second case to the sixth a single value is wrong and the rest are right, so each 403
  // shows that this one value is checked for itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = round_trip(port_, feed_request(c.cookies, c.email));
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.0 403 ")) << answer.bytes;
    EXPECT_EQ(answer.bytes.find("info{id="), std::string::npos) << answer.bytes;
  }
  const Answer no_cookie = round_trip(port_, "GET /feed.php HTTP/1.0\r\nHost: quillmora.example\r\n\r\n");
  EXPECT_EQ(no_cookie.bytes.find("info{id="), std::string::npos);
  // The right cookies still work after all that.
  EXPECT_EQ(agent_counters(feed(cookies).bytes), kCounters);
}

TEST_F(SessionTest, CookiesAreTheSameInEveryRunAndChangeWithEachLogin) {
  // A second peer with the same account, running beside the fixture's on a port of its own.
  qmservice::ServicePeer other;
  other.add_account(std::string(kEmail), std::string(kPassword), kCounters);
  const std::uint16_t other_port = other.start();
  const std::string request = login_request(percent_encode(kEmail), percent_encode(kPassword));
  const auto here = agent_cookies(round_trip(port_, request).bytes);
  const auto there = agent_cookies(round_trip(other_port, request).bytes);
  ASSERT_TRUE(here && there);
  // Both peers are at their first login here. Equal cookies mean that the values depend on neither
  // the port nor chance, so a test run can be repeated exactly.
  EXPECT_EQ(*here, *there);
  const auto again = agent_cookies(round_trip(port_, request).bytes);
  ASSERT_TRUE(again);
  // The remixmid value belongs to the account and survives a new login, while remixsid and
  // remixchk belong to the session.
  EXPECT_EQ(again->remixmid, here->remixmid);
  EXPECT_NE(again->remixsid, here->remixsid);
  EXPECT_NE(again->remixchk, here->remixchk);
}

TEST_F(SessionTest, RecordsTheRequestBytesExactlyBeforeAnswering) {
  // Mixed line ends, an odd header and bytes of every value in the query:
  // the record is what came over the wire, not a re-rendering.
  std::string request = "GET /login.php?email=a%40b&pass=%00%FF HTTP/1.0\r\nHost: quillmora.example\r\n";
  // This line ends in a bare line feed and holds a control byte and a byte above ASCII; a record
  // rebuilt from parsed fields would lose the tab and the line end.
  request += "X-Odd:\tvalue with \x01 and \xE9\n";
  request += "User-agent: IEv8.0\r\n\r\n";
  const Answer answer = round_trip(port_, request);
  EXPECT_EQ(answer.end, End::Closed);
  // Read straight after the answer without a wait, which works only if the peer records a request
  // before it replies.
  ASSERT_EQ(peer_.request_count(), 1u);
  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const qmservice::RecordedRequest& recorded = requests[0];
  EXPECT_EQ(recorded.raw, request);
  EXPECT_TRUE(recorded.complete);
  EXPECT_EQ(recorded.method, "GET");
  EXPECT_EQ(recorded.target, "/login.php?email=a%40b&pass=%00%FF");
  EXPECT_EQ(recorded.path, "/login.php");
  EXPECT_EQ(recorded.query.find("email")->second, "a@b");
  // The length is given because the value starts with a NUL byte; without it the string would come
  // out empty.
  EXPECT_EQ(recorded.query.find("pass")->second, std::string("\0\xFF", 2));
  EXPECT_EQ(recorded.header("user-agent"), "IEv8.0");
  // Lookup ignores case, and the tab after the colon is not part of the value.
  EXPECT_EQ(recorded.header("X-ODD"), "value with \x01 and \xE9");

  peer_.clear_requests();
  EXPECT_TRUE(peer_.requests().empty());
  // Clearing drops the records but not the count, so request_count() and the size of requests()
  // differ from here on.
  EXPECT_EQ(peer_.request_count(), 1u);
}

TEST_F(SessionTest, QueryIsPercentDecodedBeforeTheCredentialsAreChecked) {
  const struct {
    // The account is created with the plain bytes and the request carries the encoded ones. A
    // space may come as "%20" or '+', a real plus sign needs "%2B", and hex digits may be lower
    // case.
    std::string email, password, encoded_email, encoded_password;
  } cases[] = {
      {"amp&er@mail.example", "a&pass=b", "amp%26er%40mail.example", "a%26pass%3Db"},
      {"pct@mail.example", "100%", "pct%40mail.example", "100%25"},
      {"space@mail.example", "two words", "space%40mail.example", "two%20words"},
      {"plus@mail.example", "a b+c", "plus%40mail.example", "a+b%2Bc"},
      {"lower@mail.example", "\xC0\xE1", "lower%40mail.example", "%c0%e1"},
      // Windows-1251 letters, as the phone keeps them.
      {"\xE0\xED\xED\xE0@mail.example", "\xEF\xE0\xF0\xEE\xEB\xFC", "%E0%ED%ED%E0%40mail.example",
       "%EF%E0%F0%EE%EB%FC"},
      {"utf8@mail.example", "\xD0\xBF", "utf8%40mail.example", "%D0%BF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded_email + " / " + c.encoded_password);
    // Accounts can be added while the peer runs. No counters are given, so the feed checks below
    // only ask that all six numbers can be read.
    peer_.add_account(c.email, c.password);
    const Answer answer = round_trip(port_, login_request(c.encoded_email, c.encoded_password));
    const auto cookies = agent_cookies(answer.bytes);
    ASSERT_TRUE(cookies.has_value()) << answer.bytes;
    EXPECT_EQ(cookies, peer_.cookies_for(c.email));
    // Checked before the feeds are sent, while the login is still the newest record.
    EXPECT_EQ(peer_.requests().back().query.find("pass")->second, c.password);
    // The feed takes the e-mail cookie as typed or escaped.
    EXPECT_TRUE(agent_counters(round_trip(port_, feed_request(*cookies, c.email)).bytes).has_value());
    // Both spellings of the address must be accepted with the same cookies, as a feed does not use
    // up the session.
    EXPECT_TRUE(agent_counters(round_trip(port_, feed_request(*cookies, c.encoded_email)).bytes).has_value());
  }
}

// Heads the agent never sends: a folded line or a name with a blank before
// its ':' is refused whole, even when it carries the session's cookies; one
// empty line before the request line is passed over.
TEST_F(SessionTest, HeadsWithFoldedLinesOrBadNamesAreRefusedAndALeadingEmptyLineIsNot) {
  const Cookies cookies = login();
  const std::string jar = "remixchk=" + cookies.remixchk + "; remixmid=" + cookies.remixmid +
                          "; remixemail=" + std::string(kEmail) + "; remixpass=" + cookies.remixpass +
                          "; remixsid=" + cookies.remixsid;
  const std::string agent_feed = feed_request(cookies, kEmail);
  const struct {
    const char* name;
    std::string request;
    std::string status_line;
    bool counters;
  } cases[] = {
      {"the agent's feed request", agent_feed, "HTTP/1.0 200 ", true},
      {"one empty line first", "\r\n" + agent_feed, "HTTP/1.0 200 ", true},
      {"one bare line feed first", "\n" + agent_feed, "HTTP/1.0 200 ", true},
      {"two empty lines first", "\r\n\r\n" + agent_feed, "HTTP/1.0 400 ", false},
      {"the cookies on a folded line", "GET /feed.php HTTP/1.0\r\nX-Note: a\r\n Cookie: " + jar + "\r\n\r\n",
       "HTTP/1.0 400 ", false},
      {"a blank before the colon", "GET /feed.php HTTP/1.0\r\nCookie : " + jar + "\r\n\r\n", "HTTP/1.0 400 ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = round_trip(port_, c.request);
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_TRUE(answer.bytes.starts_with(c.status_line)) << answer.bytes;
    EXPECT_EQ(agent_counters(answer.bytes).has_value(), c.counters) << answer.bytes;
  }
}

TEST_F(SessionTest, MalformedOrUnknownRequestsGetAnErrorAndTheConnectionCloses) {
  const std::string_view cases[] = {
      "garbage\r\n\r\n",
      "\r\n\r\n",
      "GET /login.php?email=a b&pass=c HTTP/1.0\r\n\r\n",
      "GET /nowhere.php HTTP/1.0\r\n\r\n",
      "POST /feed.php HTTP/1.0\r\nContent-Length: 3\r\n\r\n",
      "GET /feed.php HTTP/9.9\r\n\r\n",
      "GET /login.php?email=%ZZ&pass=%",
  };
  for (std::string_view request : cases) {
    SCOPED_TRACE(std::string(request));
    // round_trip() would not do here, because the write side has to be closed between sending and
    // receiving.
    Connection connection(port_, 10s);
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection.send(request));
    // The last request never ends its head. The closed write side tells the peer that nothing more
    // will come, where it would otherwise go on waiting.
    if (!request.ends_with("\n\n")) connection.shutdown_write();
    const Answer answer = connection.receive_all();
    // Each case must end in an orderly close with neither counters nor cookies; which status it
    // gets is not checked here.
    EXPECT_EQ(answer.end, End::Closed);
    EXPECT_EQ(answer.bytes.find("info{id="), std::string::npos);
    EXPECT_EQ(answer.bytes.find("remix"), std::string::npos);
  }
  // Still serving.
  EXPECT_EQ(agent_counters(feed(login()).bytes), kCounters);
}

}  // namespace
}  // namespace peer_test
