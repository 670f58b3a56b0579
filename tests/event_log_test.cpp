// The event log streams every event to its observers as it happens and
// keeps only a bounded window of the latest for queries.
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

}  // namespace
