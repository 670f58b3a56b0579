// The live page's pieces on their own: who may use the server, the token,
// the clock's pacing, the run's script times, the --serve address.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "tools/qmphone/duration.h"
#include "tools/qmphone/live/clock_pacer.h"
#include "tools/qmphone/live/event_stream.h"
#include "tools/qmphone/live/run_point.h"
#include "tools/qmphone/live/shared_view.h"
#include "tools/qmphone/live/request_guard.h"
#include "tools/qmphone/live/run_record.h"
#include "tools/qmphone/live/token.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/script.h"

namespace {

using namespace qmphone::live;
using namespace std::chrono_literals;

// Each row is one request put to check(), and the guard answers with a status instead of throwing.
// The Host header is judged even when the token is right: bearer with port 8081, or with no host
// at all, still gives 403.
TEST(LiveGuard, HostAndTokenDecideEveryRequest) {
  const std::string token = "tok_en-1234567890abcdefghijklmnop";
  const RequestGuard v4("127.0.0.1", 8080, token);
  const RequestGuard v6("::1", 8080, token);
  const std::string bearer = "Bearer " + token;
  struct Case {
    // A reference, so the two guards must outlive the table; they are declared above it for that.
    const RequestGuard& guard;
    std::string host, path, auth, query;
    // 0 lets the request through; anything else is the HTTP status to refuse it with.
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
  // The v6 guard wants its address in brackets: [::1]:8080 passes, while ::1:8080 and
  // localhost:8080 are refused with the same bearer.
  for (const auto& c : cases)
    EXPECT_EQ(c.guard.check({c.host, c.path, c.auth, c.query}), c.status) << c.host << " " << c.path << " [" << c.auth << "]";
}

TEST(LiveToken, IsLongUrlSafeAndNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto t = make_token();
    // One character out of a 64-letter alphabet carries 6 bits at most, so 128 bits need at least
    // 22 characters (22 * 6 = 132, 21 * 6 = 126).
    ASSERT_GE(t.size() * 6, 128u);
    // The cast matters: isalnum is undefined for a negative char.
    for (char c : t) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << t;
    // insert() reports false in second for a value already in the set, so a token repeated within
    // the 50 fails here.
    EXPECT_TRUE(seen.insert(t).second);
  }
  EXPECT_TRUE(same_token("abc", "abc"));
  // The wrong values cover a different last letter, a prefix, a longer text that starts with the
  // right one, and nothing at all; a comparison that stopped at the shorter length would let some
  // of them pass.
  for (const char* other : {"abd", "ab", "abcd", ""}) EXPECT_FALSE(same_token(other, "abc")) << other;
}

// The wall time and the phone's present tick are both arguments, so the test walks through two
// minutes without sleeping. The calls build on each other: each speed change, pause and resume
// sets the place the next target is counted from.
TEST(LivePacer, FollowsTheWallClockAtEachSpeed) {
  const WallTime t0{};
  ClockPacer p(t0, 100);
  EXPECT_EQ(p.target(t0 + 600ms, 100), 100 + 130u);  // x1: 1300 ticks in 6 s
  // By the clock the phone should be at 230, but it is already at 500; the target is then its own
  // tick, never one behind it.
  EXPECT_EQ(p.target(t0 + 600ms, 500), 500u);         // ahead: it waits
  // The new speed counts from this moment and tick 230, not from the start. The next 600 ms at x10
  // are worth 6 s of phone time, 1300 ticks, which gives 1530.
  ASSERT_TRUE(p.set_speed("x10", t0 + 600ms, 230));
  EXPECT_EQ(p.target(t0 + 1200ms, 230), 230 + 1300u);
  // The x may be left out on input; speed_name() below gives it back as x100. At this speed 60 ms
  // are again worth 1300 ticks.
  ASSERT_TRUE(p.set_speed("100", t0 + 1200ms, 1530));
  EXPECT_EQ(p.target(t0 + 1260ms, 1530), 1530 + 1300u);
  EXPECT_EQ(p.speed_name(), "x100");
  p.pause(t0 + 7s, 4000);
  EXPECT_EQ(p.target(t0 + 60s, 4000), 4000u);  // paused: nothing moves
  // Resuming takes a new starting point, so the 53 s spent in the pause are not owed to the phone.
  p.resume(t0 + 60s, 4000);
  p.set_speed("1", t0 + 60s, 4000);
  // A phone that fell far behind goes on from where it is, a second ahead.
  EXPECT_EQ(p.target(t0 + 120s, 4000), 4000 + 1300u / 6);
  // The same instant asked again from tick 4216 gives 4216 and not another second on top: the
  // first call already dropped the rest of the lag. At x1 the full minute would have meant 17000.
  EXPECT_EQ(p.target(t0 + 120s, 4000 + 1300 / 6), 4000 + 1300u / 6);
  ASSERT_TRUE(p.set_speed("max", t0 + 121s, 5000));
  // No wall time has passed since the change, yet the target is a whole step ahead: max goes by a
  // fixed number of ticks from where the phone is, not by the clock.
  EXPECT_EQ(p.target(t0 + 121s, 5000), 5000 + ClockPacer::kFastStepTicks);
  for (const char* bad : {"2", "x", "", "fast", "x1000"}) EXPECT_FALSE(p.set_speed(bad, t0, 0)) << bad;
  // A refused name leaves the speed as it was, so max outlives the five bad ones.
  EXPECT_EQ(p.speed_name(), "max");
}

// A tick is 60000 / 13000 ms, about 4.6, so most ticks fall between whole milliseconds. The text
// has to name a time that ticks_of() brings back to the very same tick, or a replayed script would
// drift from the run.
TEST(LiveRecord, ScriptTimesParseBackToTheirTick) {
  // 7 does not divide 13000, so the samples land on different ticks in each minute; 40000 ticks
  // are a little over three minutes.
  for (std::uint64_t tick = 0; tick < 40000; tick += 7) {
    const auto text = script_time(tick);
    const auto ms = qmphone::parse_duration(text);
    ASSERT_TRUE(ms) << text;
    ASSERT_EQ(qmphone::ticks_of(*ms), tick) << text;
  }
  EXPECT_EQ(script_time(0), "0s");
  EXPECT_EQ(script_time(13000), "1m");
  // One hour and one tick: units that are zero are left out, so no 0m or 0s stands between.
  EXPECT_EQ(script_time(13000ull * 60 + 1), "1h5ms");
  // 20 s fall in tick 4333, which begins near 19998.5 ms. The text is still 20s, the rounder time
  // that leads to the same tick.
  EXPECT_EQ(script_time(qmphone::ticks_of(std::chrono::seconds(20))), "20s");
  EXPECT_EQ(script_time(1), "5ms");
}

TEST(LiveRecord, TheScriptParsesAndHidesThePassword) {
  RunRecord r;
  // The lines of the run follow the header, so the first action's line number is known before
  // anything is added; the parsed script is held to the same number further down.
  EXPECT_EQ(r.next_line(), RunRecord::kHeaderLines + 1);
  // The length in ticks becomes the header's --for: 26000 / 13000 gives 2m.
  std::string text = RunRecord::header(26000);
  // A braced list is evaluated from left to right, so the three add() calls reach the record in
  // this order. The last argument hides the value: what follows the = is written as ***, and the
  // line still parses.
  for (const auto& line : {r.add(0, "key left-soft", false), r.add(13000, "edit Пароль=hunter2", true),
                           r.add(13000, "peer counters messages=+1", false)})
    text += line + "\n";
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("--for 2m"), std::string::npos) << text;
  const auto parsed = qmphone::parse_script(text);
  // The message is built only when the check fails, so front() is not called on an empty list of
  // errors.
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
      // A refusal comes back as a string in the variant, an accepted address as a ServeAddress.
      EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
      continue;
    }
    // std::get<std::string> would throw on a good result; it is reached only when the check has
    // failed and the variant holds the string.
    ASSERT_TRUE(std::holds_alternative<qmphone::ServeAddress>(r)) << c.text << ": " << std::get<std::string>(r);
    EXPECT_EQ(std::get<qmphone::ServeAddress>(r).host, c.host) << c.text;
    EXPECT_EQ(std::get<qmphone::ServeAddress>(r).port, c.port) << c.text;
  }
}

// The view keeps a bounded tail of lines and sounds; a stream gets the
// backlog at once, then at most a batch's worth, and counts what it passes.
class LiveViewTest : public ::testing::Test {
 protected:
  LiveViewTest() {
    // The random suffix keeps test processes that run side by side out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("qm-live-view-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  ~LiveViewTest() override {
    std::error_code ec;
    // With an error_code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(dir_, ec);
  }
  // Adds the lines from up to but not including to. Each text carries its own index, so a test can
  // tell from the last line which ones it was given.
  static void add_lines(SharedView& v, int from, int to) {
    for (int i = from; i < to; ++i) v.add_line("k", "line " + std::to_string(i), "{\"n\":" + std::to_string(i) + "}");
  }
  std::filesystem::path dir_;
};

TEST_F(LiveViewTest, StreamsGetTheBacklogAtOnceThenBatches) {
  const auto now = std::chrono::steady_clock::now();
  constexpr auto kBacklog = static_cast<int>(SharedView::kBacklog);
  struct Case {
    const char* what;
    int before;                          // lines before the stream starts
    std::optional<std::uint64_t> last;  // the id it comes back with
    int after;                           // lines after its first batch
    std::size_t first_lines;
    // Counts lines lost to a stream that should have had them. With kBacklog + 100 lines the
    // oldest kept is 100, so a stream back with id 10 misses 10 to 99, which is 90; a new stream
    // on a long run is told 0.
    std::uint64_t first_skipped;
    std::size_t next_lines;
    std::uint64_t next_skipped;
  } cases[] = {
      {"new, short run", 30, std::nullopt, 5, 30, 0, 5, 0},
      {"new, long run: the backlog", kBacklog + 700, std::nullopt, 0, SharedView::kBacklog, 0, 0, 0},
      {"a burst past the batch", 3, std::nullopt, 1000, 3, 0, kLinesPerBatch, 1000 - kLinesPerBatch},
      {"back after line 20", 50, 20, 0, 30, 0, 0, 0},
      {"back after lines no longer kept", kBacklog + 100, 10, 0, SharedView::kBacklog, 90, 0, 0},
      {"back with an id from the future", 5, 999, 2, 0, 0, 2, 0},
  };
  for (const auto& c : cases) {
    // A new view for each case, since line numbers must start from 0 again.
    SharedView v(dir_);
    add_lines(v, 0, c.before);
    auto cur = v.start(c.last);
    auto first = v.wait_news(cur, now, now, kLinesPerBatch);
    EXPECT_EQ(first.lines.size(), c.first_lines) << c.what;
    EXPECT_EQ(first.skipped, c.first_skipped) << c.what;
    if (!first.lines.empty()) EXPECT_EQ(first.lines.back().text, "line " + std::to_string(c.before - 1)) << c.what;
    // wait_news() moves the cursor to the newest line whatever it sent or skipped; an id of 999 is
    // brought back to the 5 lines there are, so the next two still arrive.
    EXPECT_EQ(cur.lines, static_cast<std::uint64_t>(c.before)) << c.what;
    add_lines(v, c.before, c.before + c.after);
    auto next = v.wait_news(cur, now, now, kLinesPerBatch);
    EXPECT_EQ(next.lines.size(), c.next_lines) << c.what;
    EXPECT_EQ(next.skipped, c.next_skipped) << c.what;
    // The newest are the ones sent.
    if (!next.lines.empty()) EXPECT_EQ(next.lines.back().text, "line " + std::to_string(c.before + c.after - 1)) << c.what;
  }
}

TEST_F(LiveViewTest, TheLogIsWholeOnDiskAndSoundsAreBounded) {
  SharedView v(dir_);
  add_lines(v, 0, 5000);
  const auto log = v.log();
  // Binary mode, so that the bytes read can be compared with the size the view reports.
  std::ifstream in(log.path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.size(), log.size);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5000);
  EXPECT_TRUE(text.ends_with("{\"n\":4999}\n"));

  v.add_script_line("0s key up");
  v.set_now(13000);
  const auto script = v.script();
  // The header is made from the present tick and handed over apart from the file: 13000 ticks give
  // --for 1m, and size counts only the lines added.
  EXPECT_NE(script.prefix.find("--for 1m"), std::string::npos) << script.prefix;
  EXPECT_EQ(script.size, std::string("0s key up\n").size());

  // Four more than are kept, so ids 0 to 3 are gone and 4 is the oldest left. Ids keep counting up
  // and are not reused.
  const std::size_t played = SharedView::kSoundsKept + 4;
  for (std::size_t i = 0; i < played; ++i) v.add_sound({"s" + std::to_string(i) + ".wav", {1, 2, 3}});
  EXPECT_FALSE(v.sound(0));
  EXPECT_FALSE(v.sound(3));
  ASSERT_TRUE(v.sound(4));
  EXPECT_EQ(v.sound(4)->name, "s4.wav");
  EXPECT_EQ(v.sound(played - 1)->name, "s" + std::to_string(played - 1) + ".wav");
  EXPECT_FALSE(v.sound(played));
}

TEST(LiveEvents, EveryEventHasTheStreamsIdAndIdsParseStrictly) {
  News n;
  n.lines = {{"k", "a"}};
  n.skipped = 7;
  n.state = "{}";
  n.frame = 3;
  n.settings = true;
  n.sounds = {{2, "x.wav"}};
  n.stopped = true;
  const auto text = event_text(n, 42);
  std::istringstream in(text);
  std::string line, previous;
  int events = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("event: ")) {
      ++events;
      // A browser reconnects with the last id it received, so each event needs one, whichever of
      // them came last before the break.
      EXPECT_EQ(previous, "id: 42") << line;
    }
    previous = line;
  }
  // Seven fields are set but six events come out; the count of skipped lines shows up as a JSON
  // field.
  EXPECT_EQ(events, 6);
  EXPECT_NE(text.find(R"("skipped":7)"), std::string::npos) << text;

  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  } cases[] = {{"0", 0}, {"1234", 1234}, {"", std::nullopt}, {"-1", std::nullopt}, {"12a", std::nullopt},
               {" 5", std::nullopt}, {"99999999999999999999999", std::nullopt}};
  // The whole text must be digits: a sign, a leading space or a trailing letter refuses it, and so
  // does a number too large for 64 bits.
  for (const auto& c : cases) EXPECT_EQ(parse_event_id(c.text), c.id) << c.text;
}

TEST(LivePoint, TellsThePointsByTheRunsLines) {
  struct Case {
    RunPoint point;
    const char* kind;
    const char* text;
    bool popup_shown;  // what the agent's window mode says
    bool reached;
  } cases[] = {
      {RunPoint::kPoll, "request", "request sent: GET /feed.php HTTP/1.0", false, true},
      {RunPoint::kPoll, "request", "request sent: GET /login.php?email=a HTTP/1.0", false, false},
      {RunPoint::kPoll, "answer", "request sent: GET /feed.php HTTP/1.0", false, false},
      {RunPoint::kWindow, "window", "window 2 of qmagent opened", false, true},
      {RunPoint::kWindow, "window", "menu 3 of qmagent opened", false, true},
      {RunPoint::kWindow, "window", "window 2 of qmagent closed", false, false},
      {RunPoint::kWindow, "request", "request sent: GET /feed.php HTTP/1.0", false, false},
      {RunPoint::kPopup, "window", "window 2 of qmagent opened", true, true},
      // The menu's host is a window of the agent too, not in popup mode.
      {RunPoint::kPopup, "window", "window 2 of qmagent opened", false, false},
      {RunPoint::kPopup, "window", "window 2 of hello opened", true, false},
      {RunPoint::kPopup, "window", "menu 3 of qmagent opened", true, false},
  };
  for (const auto& c : cases) {
    // A fresh watch for each row, so a point reached by one line cannot carry over to the next.
    PointWatch w(c.point);
    w.line(c.kind, c.text);
    // Both the kind and the text must fit: a feed.php request line counts for kPoll under the kind
    // request, not under answer. The window mode decides only for kPopup, where the same opened
    // line gives both results.
    EXPECT_EQ(w.reached([&] { return c.popup_shown; }), c.reached) << c.text;
  }
  for (const char* name : {"poll", "popup", "window"}) EXPECT_TRUE(run_point_named(name)) << name;
  // Names are matched exactly, capitals included.
  for (const char* name : {"", "Poll", "timer", "popups"}) EXPECT_FALSE(run_point_named(name)) << name;
}

TEST(LiveOptions, ServeRefusesWhatDrivesTheClockOtherwise) {
  struct Case {
    std::vector<const char*> args;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {{"qmphone", "--serve", "0"}, nullptr},
      {{"qmphone", "--serve", "0", "--gdb", "0"}, "--gdb and --serve"},
      {{"qmphone", "--serve", "0", "--for", "1m"}, "--for and --serve"},
      {{"qmphone", "--serve", "0", "--realtime"}, "--realtime and --serve"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    // The output streams are passed in, so the refusal can be read back from err.
    auto r = qmphone::parse_command_line(static_cast<int>(c.args.size()), c.args.data(), out, err);
    if (!c.reason) {
      EXPECT_TRUE(std::holds_alternative<qmphone::RunOptions>(r)) << err.str();
      continue;
    }
    // An int in the variant means the program should end with that exit status instead of running.
    ASSERT_TRUE(std::holds_alternative<int>(r)) << c.reason;
    EXPECT_EQ(std::get<int>(r), 2);
    EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
  }
}

}  // namespace
