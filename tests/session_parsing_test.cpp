// Parsing answers in the running image, called by symbol: counters in and
// out of order, missing ends, the change sum, cookies of odd shapes.
#include <gmock/gmock.h>

#include <climits>

#include "tests/agent_fixture.h"

namespace qmtest {
namespace {

using qmservice::Counters;
using ::testing::IsEmpty;

class SessionParsing : public AgentTest {
 protected:
  // A daemon with records and no network, so nothing but the test parses.
  void SetUp() override {
    write_settings(account_settings({{cfg::kMessageOnError, "0"}}));
    phone().data_connection().set_available(false);
    start_agent();
    ASSERT_NE(daemon(), nullptr);
  }
  void put_answer(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    phone().memory().write_bytes(sym(agent(), "buf"), bytes);
  }
  std::string buf_text() { return text_of("buf"); }
  void parse(int mode, const std::string& answer) {
    set_int_global("mode", mode);
    put_answer(answer);
    call(agent(), "Parsing");
    EXPECT_EQ(buf_text(), answer) << "buf must be as it was";
  }
  static constexpr Counters kHigh{1000, 1000, 1000, 1000, 1000, 1000};
};

TEST_F(SessionParsing, FeedCountersAreTakenInOneForwardPass) {
  struct Case {
    const char* name;
    std::string answer;
    Counters want;
  };
  // The search goes through friends, messages, events, photos, videos and groups, and a key that
  // is found moves its start forward. A missing key gives 0 and leaves the start alone, so without
  // events the photos value 4 is still read. A value needs its closing brace: groups{count=61 at
  // the end of the text gives 0, not 61.
  const Case cases[] = {
      {"all six", "HTTP/1.0 200 OK\r\n\r\ninfo{id=7,friends{count=1},messages{count=22},events{count=3},"
                  "photos{count=4},videos{count=5},groups{count=66}}",
       {.messages = 22, .friends = 1, .events = 3, .photos = 4, .videos = 5, .groups = 66}},
      // messages stands only before friends' value: not found from there.
      {"other order", "info{id=7,messages{count=9},friends{count=2},events{count=3},photos{count=4},"
                      "videos{count=5},groups{count=6}}",
       {.messages = 0, .friends = 2, .events = 3, .photos = 4, .videos = 5, .groups = 6}},
      {"a key missing", "info{id=7,friends{count=2},messages{count=8},photos{count=4},videos{count=5},groups{count=6}}",
       {.messages = 8, .friends = 2, .events = 0, .photos = 4, .videos = 5, .groups = 6}},
      {"no closing brace at the end", "info{id=7,friends{count=2},messages{count=8},events{count=3},photos{count=4},"
                                      "videos{count=5},groups{count=61",
       {.messages = 8, .friends = 2, .events = 3, .photos = 4, .videos = 5, .groups = 0}},
      {"brace right after the key", "info{id=7,friends{count=},messages{count=8},events{count=3},photos{count=4},"
                                    "videos{count=5},groups{count=6}}",
       {.messages = 8, .friends = 0, .events = 3, .photos = 4, .videos = 5, .groups = 6}},
      // Keys before the marker are not counters.
      {"keys before the marker", "friends{count=9} info{id=7,messages{count=8}}",
       {.messages = 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_feed("feed_info", kHigh);
    parse(2, c.answer);
    EXPECT_EQ(feed_info(), c.want);
    EXPECT_EQ(old_feed(), kHigh);
    EXPECT_EQ(timer_left("refresh"), kTicksPerMinute);
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

TEST_F(SessionParsing, AnAnswerWithoutTheMarkerIsNotAFeed) {
  // The latest counters exceed the previous ones, so a comparison run here by mistake would find 4
  // + 1 = 5 and alert.
  const Counters latest{.messages = 4, .friends = 1}, previous{.messages = 3};
  write_feed("feed_info", latest);
  write_feed("old_feed", previous);
  // Stopped first, so the full minute expected below shows that Parsing armed the timer again.
  phone().timers().stop(sym(agent(), "refresh"));
  parse(2, "HTTP/1.0 403 Forbidden\r\n\r\nfriends{count=9},messages{count=9}}");
  EXPECT_EQ(feed_info(), latest);
  EXPECT_EQ(old_feed(), previous);
  EXPECT_TRUE(events_of("vibration").empty());
  EXPECT_EQ(timer_left("refresh"), kTicksPerMinute);
}

TEST_F(SessionParsing, CheckNewSumsTheLatestCountersThatGrew) {
  struct Case {
    Counters previous, latest;
    int want;
  };
  // A counter that grew adds its whole latest value, not the difference: with messages going from
  // 5 to 1 and friends from 5 to 6, the result is 6. Clamping keeps the sign right: six times
  // INT_MAX would wrap to -6 in 32 bits.
  const Case cases[] = {
      {{.messages = 0, .friends = 1}, {.messages = 5, .friends = 1}, 5},
      {{.events = 2}, {.events = 3}, 3},
      {{}, {}, 0},
      {{.messages = 5, .friends = 5}, {.messages = 1, .friends = 6}, 6},
      {{1, 1, 1, 1, 1, 1}, {2, 3, 4, 5, 6, 7}, 27},
      {{.groups = -5}, {.groups = -1}, -1},  // signed comparison, the latest value added
      // A sum beyond 32 bits is held to the range: growth still alerts.
      {{}, {.messages = INT_MAX, .friends = 1}, INT_MAX},
      {{}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX}, INT_MAX},
      {{.messages = INT_MIN, .friends = INT_MIN}, {.messages = INT_MIN + 1, .friends = INT_MIN + 1}, INT_MIN},
      {{.messages = INT_MIN}, {.messages = INT_MAX, .friends = -1}, INT_MAX},
      {{.messages = INT_MAX}, {.messages = INT_MAX, .friends = 1}, 1},  // equal is no growth
  };
  for (const Case& c : cases) {
    write_feed("old_feed", c.previous);
    write_feed("feed_info", c.latest);
    EXPECT_EQ(call(agent(), "CheckNew"), c.want);
  }
  write_feed("feed_info", {2, 3, 4, 5, 6, 7});
  // SaveFeed moves the counters: old_feed takes them and feed_info is left at zero.
  call(agent(), "SaveFeed");
  EXPECT_EQ(old_feed(), (Counters{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(feed_info(), Counters{});
}

TEST_F(SessionParsing, Str2intConvertsWithoutValidation) {
  struct Case {
    std::string text;
    int want;
  };
  // The running value is multiplied by ten, then the character's code minus that of '0' is added,
  // so "1a" is 10 + (97 - 48) = 59 and "-1" is -3 * 10 + 1 = -29. Arithmetic wraps at 32 bits,
  // which turns 4294967296 into 0.
  for (const Case& c : {Case{"12", 12}, Case{"", 0}, Case{"1a", 59}, Case{"007", 7}, Case{"2147483647", 2147483647},
                        Case{"4294967296", 0}, Case{"-1", -29}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(call(agent(), "str2int", {guest_text(c.text)}), c.want);
  }
}

TEST_F(SessionParsing, CookiesChangeOnlyWhenKeyEndAndSizeAllowIt) {
  struct Case {
    const char* name;
    std::string answer;
    qmservice::Cookies want;  // pass, mid, chk, sid
  };
  const std::string sid99(99, 's'), sid100(100, 's');
  // Unlike counters, cookies are found out of order too. The nearest semicolon, carriage return or
  // line feed ends a value. The limits are 19 characters for mid, 9 for chk and 99 for sid; with
  // one more the old value stays, and nothing is cut to fit. The text with byte 1 is joined from
  // two literals because \x01b would be read as the single byte 0x1B.
  const Case cases[] = {
      {"all four", "Set-Cookie: remixpass=P1;\r\nSet-Cookie: remixmid=42;\r\nSet-Cookie: remixchk=C;\r\n"
                   "Set-Cookie: remixsid=S;\r\n",
       {"P1", "42", "C", "S"}},
      {"empty value", "remixsid=;", {"oldpass", "oldmid", "oldchk", ""}},
      {"no end after the value", "remixsid=abc", {"oldpass", "oldmid", "oldchk", "oldsid"}},
      // Without attributes the value ends with its header line.
      {"no attributes", "HTTP/1.0 200 OK\r\nSet-Cookie: remixpass=P1\r\nSet-Cookie: remixmid=42\r\n"
                        "Set-Cookie: remixchk=C\r\nSet-Cookie: remixsid=S\r\n\r\n",
       {"P1", "42", "C", "S"}},
      {"a bare line feed ends it", "remixsid=abc\nremixmid=7\n", {"oldpass", "7", "oldchk", "abc"}},
      {"a bare carriage return ends it", "remixsid=abc\rX; remixmid=7;", {"oldpass", "7", "oldchk", "abc"}},
      {"whichever end comes first", "remixsid=ab;c\r\nremixchk=9\r\n;", {"oldpass", "oldmid", "9", "ab"}},
      {"keys missing", "HTTP/1.0 200 OK\r\n\r\n", {"oldpass", "oldmid", "oldchk", "oldsid"}},
      {"longest values", "remixchk=123456789; remixmid=1234567890123456789; remixsid=" + sid99 + ";",
       {"oldpass", "1234567890123456789", "123456789", sid99}},
      {"values too long", "remixchk=1234567890; remixmid=12345678901234567890; remixsid=" + sid100 + ";",
       {"oldpass", "oldmid", "oldchk", "oldsid"}},
      // The next request carries the value: a line break ends it, so a
      // further header line never gets into it.
      {"a line break in a value", "remixsid=ab\r\nX-Injected: 1; remixmid=7;", {"oldpass", "7", "oldchk", "ab"}},
      // Any other control byte inside a value refuses it.
      {"a tab in a value", "remixsid=a\tb;", {"oldpass", "oldmid", "oldchk", "oldsid"}},
      {"a control byte before the line's end", std::string("remixsid=a\x01") + "b\r\n", {"oldpass", "oldmid", "oldchk", "oldsid"}},
      {"a delete byte in a value", "remixsid=a\x7f;", {"oldpass", "oldmid", "oldchk", "oldsid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Known old values tell a refused cookie, which keeps its text, from an empty one, which
    // becomes "".
    set_text("remixpass", "oldpass");
    set_text("remixmid", "oldmid");
    set_text("remixchk", "oldchk");
    set_text("remixsid", "oldsid");
    parse(1, c.answer);
    EXPECT_EQ(cookies(), c.want);
    // The mode advances even when no cookie was taken, as with the answer that lacks the keys.
    EXPECT_EQ(int_global("mode"), 2);
    // The feed request follows at once (here: no connection, so a retry).
    EXPECT_TRUE(timer_calls("reconnect", "do_start_connection"));
  }
  EXPECT_THAT(fault_texts(), IsEmpty());
}

}  // namespace
}  // namespace qmtest
