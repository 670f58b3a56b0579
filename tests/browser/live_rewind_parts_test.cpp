// The pieces of the live page's rewind on their own: what the page may ask
// to go back to, what the loop remembers of its run, the messages between
// the page's process and the phone's, and the view cut where the run went.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <variant>

#include "tools/qmphone/live/bridge_wire.h"
#include "tools/qmphone/live/event_stream.h"
#include "tools/qmphone/live/page_bridge.h"
#include "tools/qmphone/live/rewind_target.h"
#include "tools/qmphone/live/run_history.h"
#include "tools/qmphone/live/shared_view.h"

namespace {

using namespace qmphone::live;

// Three kinds of answer come from one text: a time from the start, a stretch back when it begins
// with a minus, or the last event. With 13000 ticks to a minute, 5m and 05:00 both become 65000.
TEST(LiveRewindAsk, TakesTimesFromTheStartStretchesBackAndTheLastEvent) {
  struct Case {
    const char* text;
    // When false, the text is refused and the two fields after it are not compared.
    bool ok;
    RewindBy by;
    std::uint64_t ticks;
  } cases[] = {
      {"5m", true, RewindBy::kTick, 5 * 13000},
      {"1h30m", true, RewindBy::kTick, 90 * 13000},
      {"05:00", true, RewindBy::kTick, 5 * 13000},
      {"05:00.000", true, RewindBy::kTick, 5 * 13000},
      {"125:04.250", true, RewindBy::kTick, qmphone::ticks_of(qmphone::Millis(125 * 60000 + 4250))},
      {"1:30:00", true, RewindBy::kTick, 90 * 13000},
      {"0s", true, RewindBy::kTick, 0},
      {"00:00", true, RewindBy::kTick, 0},
      {"-2m", true, RewindBy::kBack, 2 * 13000},
      {"-1 event", true, RewindBy::kEvent, 0},
      {"-0s", false, RewindBy::kTick, 0},
      {"-2 events", false, RewindBy::kTick, 0},
      {"5:0", false, RewindBy::kTick, 0},
      {"05:60", false, RewindBy::kTick, 0},
      {"1:60:00", false, RewindBy::kTick, 0},
      {"05:00.0001", false, RewindBy::kTick, 0},
      {":00", false, RewindBy::kTick, 0},
      {"1:2:3:4", false, RewindBy::kTick, 0},
      {"soon", false, RewindBy::kTick, 0},
      {"", false, RewindBy::kTick, 0},
  };
  // The leading field may pass 59, as in 125:04.250, but the ones after it may not: 05:60 and
  // 1:60:00 are refused. Seconds need two digits, and a fraction of four is too long.
  for (const auto& c : cases) {
    auto ask = parse_rewind(c.text);
    ASSERT_EQ(std::holds_alternative<RewindAsk>(ask), c.ok) << c.text;
    if (!c.ok) {
      // The refusal has to show the page's user a form that works, and -1 event is the one looked
      // for.
      EXPECT_NE(std::get<std::string>(ask).find("-1 event"), std::string::npos) << c.text;
      continue;
    }
    EXPECT_EQ(std::get<RewindAsk>(ask).by, c.by) << c.text;
    EXPECT_EQ(std::get<RewindAsk>(ask).ticks, c.ticks) << c.text;
  }
}

// A RunMark is a tick and the number of actions done by then. The tick alone would not do: here an
// action and its event at tick 2600 are followed by another pair at the same tick, and only the
// count tells them apart.
TEST(LiveRunHistory, KnowsTheActionsByATickThePreviousEventAndThePagesActions) {
  RunHistory h;
  h.action_done({0, 1}, "peer counters friends=1", false, false);
  h.event({1300, 1});                                // a poll
  h.action_done({2600, 2}, "key down", true, false);
  h.event({2600, 2});                                // the key
  h.action_done({2600, 3}, "edit Пароль=x", true, true);
  h.event({2600, 3});
  h.event({2600, 3});                                // a window in the same place: one event
  h.event({5000, 3});
  h.action_done({9000, 4}, "key up", false, false);

  // actions_by() includes the tick asked for: at 2599 only the first action is done, at 2600
  // already three.
  struct Ticks {
    std::uint64_t tick, actions;
  } by_tick[] = {{0, 1}, {1299, 1}, {2599, 1}, {2600, 3}, {8999, 3}, {9000, 4}, {99999, 4}};
  for (const auto& c : by_tick) EXPECT_EQ(h.actions_by(c.tick), c.actions) << c.tick;

  // The search is for the last event strictly before the mark, by tick and then by actions. From
  // {9000, 4} it finds {5000, 3}, since the key up at 9000 was recorded as an action but not as an
  // event.
  struct Back {
    RunMark here;
    std::optional<RunMark> previous;
  } back[] = {
      {{9000, 4}, RunMark{5000, 3}},
      {{5000, 3}, RunMark{2600, 3}},   // standing at an event, the one before it
      {{2600, 3}, RunMark{2600, 2}},
      {{2600, 2}, RunMark{1300, 1}},
      {{1300, 1}, std::nullopt},       // the first: back would pass the start
      {{0, 0}, std::nullopt},
  };
  for (const auto& c : back) EXPECT_EQ(h.previous_event(c.here), c.previous) << c.here.tick << "/" << c.here.actions;

  // Only actions marked as the page's are returned, up to and including the mark. The edit shares
  // tick 2600 but is the third action, so {2600, 2} leaves it out; the peer counters line is not
  // the page's.
  const auto page = h.page_actions({2600, 2});
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].line, "key down");
  EXPECT_EQ(h.page_actions({99999, 99}).size(), 2u);

  // What is needed to go back crosses between processes as text, so the page's actions must come
  // out equal to those put in, the Cyrillic one included.
  GoBack g{7, "x10", h.page_actions({99999, 99}), 4321};
  auto decoded = decode_go_back(encode_go_back(g));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->reply, 7u);
  EXPECT_EQ(decoded->speed, "x10");
  EXPECT_EQ(decoded->page, g.page);
  EXPECT_EQ(decoded->outside_change, 4321u);
  // The last text names all four fields and is still refused for what they hold.
  for (const char* bad : {"", "[]", "{}", R"({"reply":1,"speed":"x1","page":[[1,2]],"outside_change":null})"})
    EXPECT_FALSE(decode_go_back(bad)) << bad;
}

TEST(LiveBridgeWire, CommandsCrossWholeAndDamagedOnesAreDropped) {
  qmphone::Millis previous{0};
  std::vector<qmphone::ScriptError> errors;
  auto key = qmphone::parse_line("0s key left-soft", 1, previous, errors);
  ASSERT_TRUE(key);
  // The empty braces zero the fields a verb does not use, so the field-by-field comparison below
  // is well defined for each of them.
  DoClock rewind{};
  rewind.verb = ClockVerb::kRewind;
  rewind.rewind = RewindBy::kBack;
  rewind.ticks = 26000;
  DoClock until{};
  until.verb = ClockVerb::kUntil;
  until.point = RunPoint::kPopup;
  DoClock speed{};
  speed.verb = ClockVerb::kSpeed;
  speed.speed = "max";
  // One of each kind of command, with both values of the record flag and three clock verbs that
  // fill different fields.
  const CommandWhat cases[] = {DoAction{*key}, rewind, until, speed, DoStop{}, DoRecord{true}, DoRecord{false}};
  std::uint64_t id = 1;
  for (const auto& what : cases) {
    const auto message = wire::encode_command(id, what);
    auto back = wire::decode_command(message);
    ASSERT_TRUE(back) << what.index();
    EXPECT_EQ(back->first, id);
    // Checked with ASSERT because the std::get calls below would throw on another alternative. For
    // DoStop the kind is all that is compared.
    ASSERT_EQ(back->second.index(), what.index());
    if (const auto* a = std::get_if<DoAction>(&what)) {
      EXPECT_EQ(std::get<DoAction>(back->second).action.text, a->action.text);
    } else if (const auto* c = std::get_if<DoClock>(&what)) {
      const auto& d = std::get<DoClock>(back->second);
      EXPECT_EQ(d.verb, c->verb);
      EXPECT_EQ(d.speed, c->speed);
      EXPECT_EQ(d.ticks, c->ticks);
      EXPECT_EQ(d.point, c->point);
      EXPECT_EQ(d.rewind, c->rewind);
    } else if (const auto* r = std::get_if<DoRecord>(&what)) {
      EXPECT_EQ(std::get<DoRecord>(back->second).start, r->start);
    }
    // Every shorter message is refused, never read past its end.
    for (std::size_t n = 0; n < message.size(); ++n) EXPECT_FALSE(wire::decode_command(message.substr(0, n))) << n;
    ++id;
  }
  // The frame itself is well formed; it is the script text inside that does not parse, and that is
  // enough to drop the command.
  EXPECT_FALSE(wire::decode_command(wire::Writer(wire::kAction).number(1).bytes("fly away").take()));
  EXPECT_FALSE(wire::decode_command(wire::Writer('?').number(1).take()));
  auto bad_verb = wire::encode_command(1, until);
  // Relies on the verb standing at byte 9 of the message; if the layout in front of it changes,
  // this index has to move with it, or the test damages something else.
  bad_verb[9] = 99;
  EXPECT_FALSE(wire::decode_command(bad_verb));
}

class LiveViewCut : public ::testing::Test {
 protected:
  LiveViewCut() {
    dir_ = std::filesystem::temp_directory_path() / ("qm-live-cut-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  ~LiveViewCut() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Reads the file and keeps no more than the first size bytes, the part the view says is valid;
  // anything the file holds beyond that is not compared.
  static std::string slurp(const std::filesystem::path& p, std::uint64_t size) {
    std::ifstream in(p, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s.substr(0, size);
  }
  std::filesystem::path dir_;
};

// After a cut a stream drops what it showed and gets the timeline as it
// stood there; the log keeps every line, the script only those before.
TEST_F(LiveViewCut, StreamsStartOverTheScriptIsCutTheLogGrows) {
  const auto now = std::chrono::steady_clock::now();
  SharedView v(dir_);
  for (int i = 0; i < 10; ++i) v.add_line("k", "line " + std::to_string(i), "{\"n\":" + std::to_string(i) + "}");
  for (const char* line : {"0s key up", "10s key down", "20s key red"}) v.add_script_line(line);
  v.set_state(R"({"tick":5})");
  auto before = v.start();
  // The news is thrown away on purpose: the call only brings the cursor to 10 lines and 0 cuts,
  // the place of a stream that has seen it all.
  v.wait_news(before, now, now, kLinesPerBatch);
  const auto old_id = EventId{before.lines, before.cuts};

  // The rewind is joined into the state's JSON as one more field, and the tick set before stays;
  // without a rewind the field is null.
  v.set_rewinding(Rewinding{"00:10.000", "00:04.000"});
  EXPECT_EQ(v.state(), R"({"tick":5,"rewinding":{"to":"00:10.000","at":"00:04.000"}})");
  // Goes to the log alone: it takes no line number and no stream receives it.
  v.add_log_line(R"({"kind":"rewind"})");
  v.cut(4, 2);
  v.set_rewinding(std::nullopt);
  EXPECT_EQ(v.state(), R"({"tick":5,"rewinding":null})");
  v.add_line("k", "new 4", "{\"n\":40}");

  auto n = v.wait_news(before, now, now, kLinesPerBatch);
  EXPECT_TRUE(n.cut);
  ASSERT_EQ(n.lines.size(), 5u);
  EXPECT_EQ(n.lines[3].text, "line 3");
  EXPECT_EQ(n.lines[4].text, "new 4");
  EXPECT_NE(event_text(n, {before.lines, before.cuts}).find("id: 5/1\nevent: cut\n"), std::string::npos);

  // A stream that comes back from before the cut starts over; one from after goes on.
  struct Back {
    EventId last;
    bool cut;
    std::size_t lines;
  } backs[] = {{old_id, true, 5}, {{5, 1}, false, 0}, {{3, 1}, false, 2}};
  for (const auto& b : backs) {
    auto c = v.start(b.last.lines, b.last.cuts);
    auto m = v.wait_news(c, now, now, kLinesPerBatch);
    EXPECT_EQ(m.cut, b.cut) << b.last.lines << "/" << b.last.cuts;
    EXPECT_EQ(m.lines.size(), b.lines) << b.last.lines << "/" << b.last.cuts;
  }
  EXPECT_EQ(parse_event_id("5/1"), (EventId{5, 1}));
  for (const char* bad : {"5/", "/1", "5/1/2", "5/x"}) EXPECT_FALSE(parse_event_id(bad)) << bad;

  v.add_script_line("30s key green");
  const auto script = v.script();
  // The third line took the place of the one that was cut, so the script reads as a single run
  // without the part that was undone.
  EXPECT_EQ(slurp(script.path, script.size), "0s key up\n10s key down\n30s key green\n");
  const auto log = v.log();
  const auto text = slurp(log.path, log.size);
  // 10 lines, the rewind's own and the new one: the cut took nothing from the log.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  EXPECT_TRUE(text.ends_with("{\"kind\":\"rewind\"}\n{\"n\":40}\n")) << text;
}

// The page's side of the bridge: commands go down numbered, answers come
// back to the request that waits; while a rewind is under way a command
// is answered at once with where the phone is going, and what was not
// answered when the run ends is answered then.
TEST_F(LiveViewCut, ThePagesBridgeNeverLeavesARequestWaitingOnARewind) {
  SharedView view(dir_);
  CommandQueue queue;
  // Guards sent, which the bridge's send callback fills while the test waits for it.
  std::mutex mutex;
  std::condition_variable more;
  std::vector<std::string> sent;
  PageBridge bridge(queue, view, [&](const std::string& m) {
    {
      std::lock_guard lock(mutex);
      sent.push_back(m);
    }
    more.notify_all();
    return true;
  });
  // A plain bool is enough because the callback runs inside on_message(), on this thread.
  bool ready = false;
  bridge.on_ready([&] { ready = true; });
  bridge.start();
  auto sent_count = [&] {
    std::lock_guard lock(mutex);
    return sent.size();
  };
  // The wait is bounded, so a lost command fails the test instead of hanging it, and the exact
  // count also catches one sent too many.
  auto wait_sent = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    more.wait_for(lock, std::chrono::seconds(5), [&] { return sent.size() >= n; });
    EXPECT_EQ(sent.size(), n);
  };
  // The bridge gives out the numbers, so the test reads them back from the messages in order to
  // answer the right command.
  auto number_of = [&](std::size_t i) {
    std::lock_guard lock(mutex);
    return wire::decode_command(sent[i])->first;
  };
  auto reply = [&](std::uint64_t id, int status, const std::string& body) {
    bridge.on_message(wire::Writer(wire::kReply).number(id).number(status).bytes(body).bytes("").take());
  };

  bridge.on_message(wire::Writer(wire::kReady).take());
  EXPECT_TRUE(ready);
  DoClock back{};
  back.verb = ClockVerb::kRewind;
  back.ticks = 65000;
  auto rewound = queue.push(back);
  wait_sent(1);
  bridge.on_message(wire::Writer(wire::kGoingBack).bytes("05:00.000").bytes("").take());
  // The first word carries only the goal; this one adds how far the phone has come, and the view
  // shows the latest.
  bridge.on_message(wire::Writer(wire::kGoingBack).bytes("05:00.000").bytes("02:10.000").take());
  EXPECT_EQ(view.rewinding(), (Rewinding{"05:00.000", "02:10.000"}));
  // Pushed while the rewind is still unanswered: the bridge replies with 409 itself, so the
  // request does not wait for the phone.
  auto meanwhile = queue.push(DoStop{});
  ASSERT_EQ(meanwhile.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto busy = meanwhile.get();
  EXPECT_EQ(busy.status, 409);
  EXPECT_NE(busy.body.find("going back to 05:00.000"), std::string::npos) << busy.body;
  EXPECT_EQ(sent_count(), 1u);  // not passed on

  // The new phone's lines, its cut and its answer, in that order.
  bridge.on_message(wire::Writer(wire::kLine).bytes("k").bytes("a line").bytes("{}").take());
  // Cut to 0 lines and 0 script lines, after a line has arrived: that line must be gone, which the
  // empty stream below confirms.
  bridge.on_message(wire::Writer(wire::kCut).number(0).number(0).take());
  reply(number_of(0), 200, R"({"ok":true})");
  ASSERT_EQ(rewound.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(rewound.get().status, 200);
  EXPECT_FALSE(view.rewinding());
  // A late word from the phone that asked changes nothing now.
  bridge.on_message(wire::Writer(wire::kGoingBack).bytes("05:00.000").bytes("").take());
  EXPECT_FALSE(view.rewinding());
  auto c = view.start();
  const auto now = std::chrono::steady_clock::now();
  EXPECT_TRUE(view.wait_news(c, now, now, kLinesPerBatch).lines.empty());

  auto after = queue.push(DoRecord{true});
  wait_sent(2);
  EXPECT_GT(number_of(1), number_of(0));
  // The number belongs to no waiting command. This reply, the empty message and the short one must
  // all leave the pending request unanswered.
  reply(number_of(1) + 7, 200, "{}");  // no such command: dropped
  bridge.on_message("");
  bridge.on_message(wire::Writer(wire::kReply).number(1).take());  // cut short
  auto left = queue.push(DoStop{});
  wait_sent(3);
  // Two commands have been sent and neither answered; ending the bridge has to complete both
  // futures, or their requests would wait forever.
  queue.close();
  bridge.stop();
  // Pointers, because a std::future cannot be copied into the list.
  for (auto* f : {&after, &left}) {
    ASSERT_EQ(f->wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(f->get().status, 503);
  }
}

}  // namespace
