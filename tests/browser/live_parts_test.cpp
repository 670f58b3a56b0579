// The live page's pieces on their own: who may use the server, the token,
// the clock's pacing, the run's script times, the --serve address.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "tools/qmphone/duration.h"
#include "tools/qmphone/live/clock_pacer.h"
#include "tools/qmphone/live/request_guard.h"
#include "tools/qmphone/live/run_record.h"
#include "tools/qmphone/live/token.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/script.h"

namespace {

using namespace qmphone::live;
using namespace std::chrono_literals;

TEST(LiveGuard, HostAndTokenDecideEveryRequest) {
  const std::string token = "tok_en-1234567890abcdefghijklmnop";
  const RequestGuard v4("127.0.0.1", 8080, token);
  const RequestGuard v6("::1", 8080, token);
  const std::string bearer = "Bearer " + token;
  struct Case {
    const RequestGuard& guard;
    std::string host, path, auth, query;
    int status;
  } cases[] = {
      {v4, "127.0.0.1:8080", "/", "", "", 0},               // the page needs no token
      {v4, "localhost:8080", "/app.js", "", "", 0},
      {v4, "evil.example:8080", "/", "", "", 403},          // a rebound name
      {v4, "127.0.0.1:8081", "/api/state", bearer, "", 403},  // another port
      {v4, "", "/api/state", bearer, "", 403},
      {v4, "127.0.0.1:8080", "/api/state", bearer, "", 0},
      {v4, "127.0.0.1:8080", "/api/state", "", "", 403},
      {v4, "127.0.0.1:8080", "/api/state", "Bearer " + token + "x", "", 403},
      {v4, "127.0.0.1:8080", "/api/state", "Bearer " + token.substr(1), "", 403},
      {v4, "127.0.0.1:8080", "/api/state", token, "", 403},  // not as a bearer
      {v4, "127.0.0.1:8080", "/api/state", "", token, 403},  // the query is for the stream only
      {v4, "127.0.0.1:8080", "/api/events", "", token, 0},
      {v4, "127.0.0.1:8080", "/api/events", "", "wrong", 403},
      {v4, "127.0.0.1:8080", "/api/nothing", "", "", 403},
      {v6, "[::1]:8080", "/api/state", bearer, "", 0},
      {v6, "::1:8080", "/api/state", bearer, "", 403},
      {v6, "localhost:8080", "/api/state", bearer, "", 403},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.guard.check({c.host, c.path, c.auth, c.query}), c.status) << c.host << " " << c.path << " [" << c.auth << "]";
}

TEST(LiveToken, IsLongUrlSafeAndNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto t = make_token();
    ASSERT_GE(t.size() * 6, 128u);
    for (char c : t) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << t;
    EXPECT_TRUE(seen.insert(t).second);
  }
  EXPECT_TRUE(same_token("abc", "abc"));
  for (const char* other : {"abd", "ab", "abcd", ""}) EXPECT_FALSE(same_token(other, "abc")) << other;
}

TEST(LivePacer, FollowsTheWallClockAtEachSpeed) {
  const WallTime t0{};
  ClockPacer p(t0, 100);
  EXPECT_EQ(p.target(t0 + 600ms, 100), 100 + 130u);  // x1: 1300 ticks in 6 s
  EXPECT_EQ(p.target(t0 + 600ms, 500), 500u);         // ahead: it waits
  ASSERT_TRUE(p.set_speed("x10", t0 + 600ms, 230));
  EXPECT_EQ(p.target(t0 + 1200ms, 230), 230 + 1300u);
  ASSERT_TRUE(p.set_speed("100", t0 + 1200ms, 1530));
  EXPECT_EQ(p.target(t0 + 1260ms, 1530), 1530 + 1300u);
  EXPECT_EQ(p.speed_name(), "x100");
  p.pause(t0 + 7s, 4000);
  EXPECT_EQ(p.target(t0 + 60s, 4000), 4000u);  // paused: nothing moves
  p.resume(t0 + 60s, 4000);
  p.set_speed("1", t0 + 60s, 4000);
  // A phone that fell far behind goes on from where it is, a second ahead.
  EXPECT_EQ(p.target(t0 + 120s, 4000), 4000 + 1300u / 6);
  EXPECT_EQ(p.target(t0 + 120s, 4000 + 1300 / 6), 4000 + 1300u / 6);
  ASSERT_TRUE(p.set_speed("max", t0 + 121s, 5000));
  EXPECT_EQ(p.target(t0 + 121s, 5000), 5000 + ClockPacer::kFastStepTicks);
  for (const char* bad : {"2", "x", "", "fast", "x1000"}) EXPECT_FALSE(p.set_speed(bad, t0, 0)) << bad;
  EXPECT_EQ(p.speed_name(), "max");
}

TEST(LiveRecord, ScriptTimesParseBackToTheirTick) {
  for (std::uint64_t tick = 0; tick < 40000; tick += 7) {
    const auto text = script_time(tick);
    const auto ms = qmphone::parse_duration(text);
    ASSERT_TRUE(ms) << text;
    ASSERT_EQ(qmphone::ticks_of(*ms), tick) << text;
  }
  EXPECT_EQ(script_time(0), "0s");
  EXPECT_EQ(script_time(13000), "1m");
  EXPECT_EQ(script_time(13000ull * 60 + 1), "1h5ms");
  EXPECT_EQ(script_time(qmphone::ticks_of(std::chrono::seconds(20))), "20s");
  EXPECT_EQ(script_time(1), "5ms");
}

TEST(LiveRecord, TheScriptParsesAndHidesThePassword) {
  RunRecord r;
  EXPECT_EQ(r.next_line(), RunRecord::kHeaderLines + 1);
  std::string text = RunRecord::header(26000);
  for (const auto& line : {r.add(0, "key left-soft", false), r.add(13000, "edit Пароль=hunter2", true),
                           r.add(13000, "peer counters messages=+1", false)})
    text += line + "\n";
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("--for 2m"), std::string::npos) << text;
  const auto parsed = qmphone::parse_script(text);
  ASSERT_TRUE(parsed.ok()) << qmphone::format_error(parsed.errors.front());
  ASSERT_EQ(parsed.actions.size(), 3u);
  EXPECT_EQ(parsed.actions[0].line, RunRecord::kHeaderLines + 1);
  EXPECT_EQ(parsed.actions[1].text, "edit Пароль=***");
  EXPECT_EQ(parsed.actions[2].at, std::chrono::minutes(1));
}

TEST(LiveServeAddress, LoopbackOnlyAndPortZeroAllowed) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"0", "127.0.0.1", 0},           {"8080", "127.0.0.1", 8080},   {"127.0.0.1:0", "127.0.0.1", 0},
      {"127.1.2.3:9", "127.1.2.3", 9}, {"localhost:80", "127.0.0.1", 80}, {"[::1]:0", "::1", 0},
      {"::1:7000", "::1", 7000},       {"0.0.0.0:80", nullptr, 0},     {"192.168.1.2:80", nullptr, 0},
      {"example.com:80", nullptr, 0},  {"[::]:80", nullptr, 0},        {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},      {"127.0.0.1:-1", nullptr, 0},   {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto r = qmphone::parse_serve_address(c.text);
    if (!c.host) {
      EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<qmphone::ServeAddress>(r)) << c.text << ": " << std::get<std::string>(r);
    EXPECT_EQ(std::get<qmphone::ServeAddress>(r).host, c.host) << c.text;
    EXPECT_EQ(std::get<qmphone::ServeAddress>(r).port, c.port) << c.text;
  }
}

}  // namespace
