// The event log streams every event to its observers as it happens and
// keeps only a bounded window of the latest for queries. Repeats are
// counted: an event seen before in the same stretch of time, a call seen
// before in a busy stretch, the same fault at the same place.
#include <gmock/gmock.h>

#include "phone/firmware/event_log.h"

namespace {

using ::testing::ElementsAre;

std::vector<std::string> texts(const std::deque<phone::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.text);
  return out;
}

TEST(EventLog, KeepsAWindowAndStreamsEverything) {
  phone::EventLog log;
  std::uint64_t now = 7;
  log.set_clock(&now);
  EXPECT_EQ(log.window(), phone::EventLog::kDefaultWindow);
  log.set_window(3);
  std::vector<std::string> first, second;
  const int a = log.add_observer([&](const phone::Event& e) { first.push_back(e.text); });
  log.add_observer([&](const phone::Event& e) { second.push_back(e.text + "@" + std::to_string(e.tick)); });
  for (int i = 1; i <= 5; ++i) log.add(i % 2 ? "odd" : "even", std::to_string(i));
  EXPECT_THAT(texts(log.events()), ElementsAre("3", "4", "5"));
  EXPECT_EQ(log.events_of("odd").size(), 2u);
  EXPECT_EQ(log.events_logged(), 5u);
  EXPECT_THAT(first, ElementsAre("1", "2", "3", "4", "5"));
  EXPECT_EQ(second.back(), "5@7");

  // A smaller window drops the oldest; none at all keeps nothing, yet the
  // observers go on seeing every event.
  log.set_window(1);
  EXPECT_THAT(texts(log.events()), ElementsAre("5"));
  log.set_window(0);
  log.remove_observer(a);
  log.add("odd", "6");
  EXPECT_TRUE(log.events().empty());
  EXPECT_EQ(first.size(), 5u);
  EXPECT_EQ(second.back(), "6@7");
}

TEST(EventLog, AnObserverMayRemoveItselfWhileCalled) {
  phone::EventLog log;
  int calls = 0, id = 0;
  id = log.add_observer([&](const phone::Event&) {
    ++calls;
    log.remove_observer(id);
  });
  log.add("a", "1");
  log.add("a", "2");
  EXPECT_EQ(calls, 1);
}

struct Line {
  std::uint64_t tick;
  std::string kind, text;
};

// Events added at ticks, with close_stretch() where the clock made an
// ordinary move: what the observers see.
TEST(EventLog, RepeatsInAStretchAreCountedAndShownOnceMoreAtItsEnd) {
  struct Step {
    std::uint64_t tick;
    const char* kind;  // nullptr: the stretch ends here
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> seen;  // "tick kind text"
  };
  const Case cases[] = {
      {"different lines all show", {{5, "a", "x"}, {5, "a", "y"}, {5, "b", "x"}}, {"5 a x", "5 a y", "5 b x"}},
      {"one repeat at a tick",
       {{5, "a", "x"}, {5, "a", "x"}, {5, nullptr, nullptr}},
       {"5 a x", "5 a x (repeated once)"}},
      {"repeats across a busy stretch, interleaved, each summed at its last tick",
       {{5, "a", "x"}, {5, "b", "y"}, {6, "a", "x"}, {7, "b", "y"}, {8, "a", "x"}, {9, "b", "y"}, {9, nullptr, nullptr}},
       {"5 a x", "5 b y", "8 a x (repeated 2 times)", "9 b y (repeated 2 times)"}},
      {"recurring after the stretch ended shows again (a retry)",
       {{5, "a", "x"}, {5, nullptr, nullptr}, {900, "a", "x"}, {900, nullptr, nullptr}},
       {"5 a x", "900 a x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    phone::EventLog log;
    std::uint64_t now = 0;
    log.set_clock(&now);
    std::vector<std::string> seen;
    log.add_observer([&](const phone::Event& e) { seen.push_back(std::to_string(e.tick) + " " + e.kind + " " + e.text); });
    for (const auto& s : c.steps) {
      now = s.tick;
      if (s.kind) log.add(s.kind, s.text);
      else log.close_stretch();
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(EventLog, TheSameCallRepeatsOnlyInABusyStretch) {
  phone::EventLog log;
  log.set_tracing(true);
  auto traced = [&](std::uint64_t tick, const std::string& args) {
    log.add_trace({tick, 1, "storm", "SendMessage", 0x100, "", ""});
    log.finish_trace(log.trace().size() - 1, args, "1");
  };
  traced(1, "a");
  traced(1, "a");
  EXPECT_EQ(log.trace().size(), 2u) << "an ordinary tick keeps every call";
  log.close_stretch();
  log.clear_trace();
  log.set_busy();
  for (std::uint64_t tick = 2; tick < 12; ++tick) {
    traced(tick, "a");
    traced(tick, "b");
  }
  EXPECT_EQ(log.trace().size(), 2u);
  log.close_stretch();
  ASSERT_EQ(log.trace().size(), 4u);
  EXPECT_EQ(log.trace()[2].args, "a");
  EXPECT_EQ(log.trace()[2].repeats, 9u);
  EXPECT_EQ(log.trace()[2].tick, 11u);
  EXPECT_EQ(log.trace()[3].args, "b");
  EXPECT_FALSE(log.busy());
}

TEST(EventLog, TheSameFaultAtTheSamePlaceIsOneRecordWithACount) {
  phone::EventLog log;
  std::uint64_t now = 0;
  log.set_clock(&now);
  std::vector<std::uint64_t> reported_ticks;
  log.add_observer([&](const phone::Event& e) {
    if (const phone::Fault* f = log.fault_being_reported()) reported_ticks.push_back(f->tick);
    (void)e;
  });
  auto fault = [&](std::uint32_t pc, const char* what) {
    phone::Fault f;
    f.tick = now;
    f.program = "storm";
    f.pc = pc;
    f.what = what;
    log.add_fault(f);
  };
  for (now = 1; now <= 5; ++now) fault(0x400010, "write to unmapped memory at 0x00000000");
  fault(0x400020, "write to unmapped memory at 0x00000000");
  fault(0x400010, "read of unmapped memory at 0x00000000");
  ASSERT_EQ(log.faults().size(), 3u);
  EXPECT_EQ(log.faults()[0].repeats, 4u);
  EXPECT_EQ(log.faults()[0].tick, 1u);
  EXPECT_EQ(log.faults()[1].repeats, 0u);
  // Live, the first of the stretch; the log record carries its own tick.
  EXPECT_THAT(reported_ticks, ElementsAre(1u, 6u, 6u));

  // However many kinds a storm makes, the list stays bounded.
  for (std::uint32_t pc = 0; pc < phone::EventLog::kFaultsKept + 10; ++pc) fault(0x500000 + pc * 4, "x");
  EXPECT_EQ(log.faults().size(), phone::EventLog::kFaultsKept);
  EXPECT_EQ(log.faults_not_kept(), 13u);
}

}  // namespace
