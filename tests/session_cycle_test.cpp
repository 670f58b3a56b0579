// The request cycle against the service peer: login, feed, the next poll,
// the exact requests, and the retries without a data connection.
#include <gmock/gmock.h>

#include <climits>
#include <cstddef>

#include "phone/lib/bcfg/le_bytes.h"
#include "programs/qmagent/settings/config_data.h"

#include "tests/agent_fixture.h"
#include "tests/canned_server.h"

namespace qmtest {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SessionCycle : public AgentTest {};

TEST_F(SessionCycle, LogsInFetchesTheFeedAndArmsTheNextPoll) {
  // Characters that a raw query would break on, and a Cyrillic one.
  const std::string email = "a.b-c_d~e+tag@quillmora.example";
  const std::string pass_utf8 = "p&s=s #%+ 1ж\r\nX";
  const std::string pass = phone::utf8_to_cp1251(pass_utf8);
  peer().add_account(email, pass, {.messages = 3, .friends = 1, .events = 0, .photos = 4, .videos = 0, .groups = 2});
  auto settings = settings_with(account_settings({{cfg::kEmail, email}, {cfg::kTimeout, "3"}}));
  // The editor takes no line breaks; the file can still hold them.
  put_field(settings, kPassValue, kTextWidth, pass);
  write_bytes(kDrive4Settings, settings);
  start_agent();
  ASSERT_TRUE(run_polls(1));

  auto logins = requests_to("/login.php");
  auto feeds = requests_to("/feed.php");
  ASSERT_EQ(logins.size(), 1u);
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_EQ(logins[0].raw,
            "GET /login.php?email=a.b-c_d~e%2Btag%40quillmora.example&pass=p%26s%3Ds%20%23%25%2B%201%E6%0D%0AX "
            "HTTP/1.0\r\nHost: " QM_SERVICE_DOMAIN "\r\nUser-agent: IEv8.0\r\n\r\n");
  // The peer decoded the same credentials and handed out its cookies.
  auto issued = peer().cookies_for(email);
  ASSERT_TRUE(issued);
  EXPECT_EQ(cookies(), *issued);
  EXPECT_EQ(feeds[0].raw, "GET /feed.php HTTP/1.0\r\nHost: " QM_SERVICE_DOMAIN
                          "\r\nUser-agent: IEv8.0\r\nCookie: remixchk=" +
                              issued->remixchk + "; remixmid=" + issued->remixmid + "; remixemail=" + email +
                              "; remixpass=" + issued->remixpass + "; remixsid=" + issued->remixsid + "\r\n\r\n");
  EXPECT_EQ(feed_info(), *peer().counters(email));
  EXPECT_EQ(int_global("sock"), -1);
  EXPECT_EQ(timer_left("refresh"), 3 * kTicksPerMinute);
  EXPECT_TRUE(timer_calls("refresh", "do_start_connection"));
  EXPECT_FALSE(timer("reconnect"));

  // The event log tells of both requests without the secrets.
  auto requests = events_of("request");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "request sent: GET /login.php?email=a.b-c_d~e%2Btag%40quillmora.example&pass=*** HTTP/1.0");
  EXPECT_EQ(requests[1], "request sent: GET /feed.php HTTP/1.0");
  phone().log().add("test", "cookie " + issued->remixsid);
  EXPECT_EQ(events_of("test")[0], "cookie ***");

  // The next poll comes when refresh fires, with the same cookies: no login.
  peer().set_counters(email, {.messages = 5});
  ASSERT_TRUE(run_polls(1, 3 * kTicksPerMinute + 1));
  EXPECT_EQ(requests_to("/login.php").size(), 1u);
  EXPECT_EQ(requests_to("/feed.php").size(), 2u);
  EXPECT_EQ(feed_info(), (qmservice::Counters{.messages = 5}));
  EXPECT_EQ(old_feed(), (qmservice::Counters{.messages = 3, .friends = 1, .photos = 4, .groups = 2}));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

// A settings file may hold any value. The poll and the watchdog take one
// outside its limits as the nearest limit (a 0 would fire at the same tick
// for ever); the value and the file stay as they are.
TEST_F(SessionCycle, TimeOutsOutsideTheirLimitsActAsTheNearestLimit) {
  struct Case {
    std::int32_t timeout, reconnect;
    std::uint64_t refresh_minutes, reconnect_seconds;
  };
  const Case cases[] = {
      {0, 0, 1, 1},          {-5, -1, 1, 1},         {101, 101, 100, 100}, {INT_MIN, INT_MAX, 1, 100},
      {INT_MAX, INT_MIN, 100, 1}, {7, 9, 7, 9},      {1, 1, 1, 1},         {100, 100, 100, 100},
  };
  // The file holds the first case; the others are put into the loaded block.
  auto bytes = settings_with(account_settings());
  phone::bcfg::write_i32(bytes, offsetof(ConfigBlock, timeout.value), cases[0].timeout);
  phone::bcfg::write_i32(bytes, offsetof(ConfigBlock, reconnect_timeout.value), cases[0].reconnect);
  write_bytes(kDrive4Settings, bytes);
  peer();
  start_agent();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout) + " min, " + std::to_string(c.reconnect) + " s");
    if (&c != &cases[0]) {
      set_int_global("TIMEOUT", c.timeout);
      set_int_global("RECONNECT_TIMEOUT", c.reconnect);
      call(agent(), "do_start_connection");
    }
    // Stop at a wrong watchdog: one of 0 ticks would start the cycle anew
    // at the same tick, and the clock would never move on.
    ASSERT_EQ(timer_left("reconnect"), c.reconnect_seconds * kReconnectTicksPerSecond);
    ASSERT_TRUE(run_polls(1));
    EXPECT_EQ(timer_left("refresh"), c.refresh_minutes * kTicksPerMinute);
    EXPECT_EQ(int_global("TIMEOUT"), c.timeout);
    EXPECT_EQ(int_global("RECONNECT_TIMEOUT"), c.reconnect);
  }
  EXPECT_EQ(read_bytes(kDrive4Settings), bytes);
  EXPECT_THAT(fault_texts(), IsEmpty());
}

// A login answer whose cookies carry no attributes: each value ends with
// its header line, and the feed request sends every one of them back.
TEST_F(SessionCycle, CookiesWithoutAttributesAreSentBack) {
  CannedServer server({
      "HTTP/1.0 200 OK\r\nSet-Cookie: remixpass=P1\r\nSet-Cookie: remixmid=42\r\nSet-Cookie: remixchk=C9\r\n"
      "Set-Cookie: remixsid=S7\r\nContent-Type: text/html\r\n\r\n<html>ok</html>",
      "HTTP/1.0 200 OK\r\n\r\ninfo{id=42,friends{count=1},messages{count=2},events{count=0},photos{count=0},"
      "videos{count=0},groups{count=0}}",
  });
  ASSERT_NE(server.port(), 0);
  ASSERT_TRUE(phone().data_connection().route_service("127.0.0.1", server.port()));
  write_settings(account_settings());
  start_agent();
  ASSERT_TRUE(run_polls(1));
  EXPECT_EQ(cookies(), (qmservice::Cookies{"P1", "42", "C9", "S7"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1], HasSubstr("\r\nCookie: remixchk=C9; remixmid=42; remixemail=" + kEmail +
                                     "; remixpass=P1; remixsid=S7\r\n"));
  EXPECT_EQ(feed_info(), (qmservice::Counters{.messages = 2, .friends = 1}));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(SessionCycle, AnEMailThatIsNoCookieValueIsEncodedInTheCookieLine) {
  // A settings file can hold what the editor refuses: ';', a blank, a line break.
  const std::string email = "x;y\r\nX-Injected: 1@quillmora.example";
  peer().add_account(email, kPassword, {.messages = 2});
  auto settings = settings_with(account_settings());
  put_field(settings, kEmailValue, kTextWidth, email);
  write_bytes(kDrive4Settings, settings);
  start_agent();
  ASSERT_TRUE(run_polls(1));
  auto feeds = requests_to("/feed.php");
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_THAT(feeds[0].raw, ::testing::HasSubstr("; remixemail=x%3By%0D%0AX-Injected:%201@quillmora.example; "));
  EXPECT_EQ(feeds[0].raw.find("\r\nX-Injected"), std::string::npos);
  EXPECT_EQ(feed_info(), *peer().counters(email));
}

TEST_F(SessionCycle, WithoutADataConnectionItRetriesEveryReconnectTimeout) {
  for (int message_on_error : {1, 0}) {
    SCOPED_TRACE(message_on_error);
    write_settings(account_settings(
        {{cfg::kReconnect, "30"}, {cfg::kMessageOnError, std::to_string(message_on_error)}}));
    peer();
    phone().data_connection().set_available(false);
    std::size_t messages_before = events_of("message").size();
    start_agent();
    for (int attempt = 1; attempt <= 3; ++attempt) {
      EXPECT_EQ(timer_left("reconnect"), 6480u);
      EXPECT_TRUE(timer_calls("reconnect", "do_start_connection"));
      EXPECT_EQ(events_of("message").size() - messages_before, message_on_error ? std::size_t(attempt) : 0u);
      phone().run_for(6480);
    }
    if (message_on_error) {
      EXPECT_THAT(events_of("message"), Each(std::string("Отсутствует подключение!")));
    }
    EXPECT_TRUE(requests_to("/login.php").empty());
    // Once the connection is back, the next attempt logs in.
    phone().data_connection().set_available(true);
    ASSERT_TRUE(run_until_logged_in(6480 + 10));
    ASSERT_TRUE(run_polls(1));
    phone().machines().close(daemon()->id);
    phone().settle();
    peer().clear_requests();
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(SessionCycle, TheDataConnectionGoingAwayMidCycleIsRetried) {
  ASSERT_TRUE(start_polling());
  peer().set_fault(qmservice::Fault::Stall, 1);
  ASSERT_TRUE(phone().run_until([&] { return int_global("connect_state") == 2; }, 2 * kTicksPerMinute));
  phone().data_connection().set_available(false);
  phone().settle();
  EXPECT_EQ(int_global("sock"), -1);
  EXPECT_EQ(timer_left("reconnect"), 2 * kReconnectTicksPerSecond);
  EXPECT_TRUE(timer_calls("reconnect", "do_start_connection"));
  EXPECT_EQ(events_of("message").size(), 1u);
  phone().data_connection().set_available(true);
  ASSERT_TRUE(run_polls(1));
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
