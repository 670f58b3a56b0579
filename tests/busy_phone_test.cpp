// A phone that stays runnable still moves its clock: a program that answers
// each of its own messages with another (tests/images/storm*.cpp) cannot
// hold time, fill memory or output, or keep a stop request waiting.
#include <gmock/gmock.h>
#include <signal.h>

#include "phone/machine/stop_request.h"
#include "platform/ticks.h"
#include "tests/phone_fixture.h"

namespace {

using ::testing::HasSubstr;

class BusyPhone : public qmtest::PhoneTest {
 protected:
  ~BusyPhone() override { phone::clear_stop_request(); }

  std::vector<phone::Event> events_of(const std::string& kind) {
    std::vector<phone::Event> out;
    for (const auto& e : seen_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  void record() {
    phone().log().add_observer([this](const phone::Event& e) { seen_.push_back(e); });
  }
  std::vector<phone::Event> seen_;
};

TEST_F(BusyPhone, AStormEndsAtTheRunsLimitWithItsRepeatsCounted) {
  struct Case {
    const char* image;
    bool faults;
  };
  for (const Case c : {Case{"storm", false}, Case{"storm_faults", true}}) {
    SCOPED_TRACE(c.image);
    phone().log().set_tracing(true);
    record();
    auto& p = start(c.image);
    const std::uint64_t from = phone().now();
    const std::uint64_t ticks = ticks::kPerWholeSecond / 2;
    phone().run_for(ticks);
    phone().log().close_stretch();
    EXPECT_EQ(phone().now(), from + ticks);

    // One tick per kBusyDeliveries messages; the worker has nothing to do.
    const auto messages = static_cast<std::uint64_t>(global<std::int32_t>(p, "storm_messages"));
    EXPECT_GE(messages, ticks * phone::kBusyDeliveries);
    EXPECT_LE(messages, (ticks + 1) * phone::kBusyDeliveries);

    // Said once when it began, and the trace holds each call once and its summary.
    auto busy = events_of("busy");
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].tick, from);
    EXPECT_THAT(busy[0].text, HasSubstr("its clock moves on by one tick per"));
    const auto sends = phone().log().calls_of("SendMessage");
    ASSERT_FALSE(sends.empty());
    EXPECT_LE(sends.size(), phone::kBusyDeliveries + 3);
    EXPECT_EQ(sends.back().repeats + sends.size() - 1, messages + 1)
        << "each message's call, shown or counted, and the create handler's";

    const auto& faults = phone().log().faults();
    if (!c.faults) {
      EXPECT_TRUE(faults.empty());
      EXPECT_TRUE(events_of("fault").empty());
    } else {
      // The engine names the first bad store by its instruction and later
      // ones by the start of their translated block: at most two places.
      ASSERT_FALSE(faults.empty());
      ASSERT_LE(faults.size(), 2u);
      std::uint64_t occurrences = 0;
      for (const auto& f : faults) {
        occurrences += f.repeats + 1;
        EXPECT_THAT(format_fault(f), HasSubstr("(storm_onmessage+0x"));
        EXPECT_THAT(format_fault(f), HasSubstr("write to unmapped memory at 0x00000000"));
      }
      EXPECT_EQ(occurrences, messages);
      auto shown = events_of("fault");
      ASSERT_EQ(shown.size(), faults.size() + 1);
      EXPECT_EQ(shown.back().text, format_fault(faults.back()) + " (repeated " +
                                       std::to_string(faults.back().repeats) + " times)");
      EXPECT_EQ(shown.back().tick, from + ticks);
    }
    // The next case starts on a fresh phone.
    phone_ = std::make_unique<phone::Phone>(root_);
    seen_.clear();
  }
}

// A worker queue that never empties is cut into runs of the bound, so the
// clock moves between them.
TEST_F(BusyPhone, AWorkerCallThatQueuesItselfCannotHoldTheClock) {
  auto& p = start("storm_worker");
  const std::uint64_t ticks = 20;
  phone().run_for(ticks);
  const auto runs = static_cast<std::uint64_t>(global<std::int32_t>(p, "worker_runs"));
  EXPECT_GE(runs, ticks * phone::kBusyDeliveries);
  EXPECT_LE(runs, (ticks + 2) * phone::kBusyDeliveries);
}

// The timers of another program fire while the storm goes on.
TEST_F(BusyPhone, TimersFireWhileAStormGoesOn) {
  auto& hello = start("hello");
  start("storm");
  phone().run_for(ticks::from_seconds64(3));
  EXPECT_EQ(global<std::int32_t>(hello, "seconds"), 3);
}

// A stop request ends the call that runs (the watchdog stops the engine,
// with no runaway bound at all), starts no other and leaves the clock where
// it was; none of it is a fault of the program's.
TEST_F(BusyPhone, AStopRequestEndsTheRunningCallAndTheRun) {
  auto& probe = start("phone_probe");
  auto& storm = start("storm");
  phone().cpu().set_runaway_limit_us(0);
  int blocks = 0;
  phone().cpu().watch_blocks([&](std::uint32_t) {
    if (++blocks == 1000) phone::request_stop(SIGTERM);
  });
  EXPECT_FALSE(phone().call_symbol(probe, "probe_spin", {}));
  EXPECT_GE(blocks, 1000);
  phone().cpu().watch_blocks(nullptr);

  const auto messages = global<std::int32_t>(storm, "storm_messages");
  const std::uint64_t at = phone().now();
  phone().run_for(ticks::kPerMinute);
  EXPECT_EQ(phone().now(), at);
  EXPECT_EQ(global<std::int32_t>(storm, "storm_messages"), messages);
  EXPECT_TRUE(phone().log().faults().empty()) << format_fault(phone().log().faults()[0]);

  phone::clear_stop_request();
  phone().run_for(1);
  EXPECT_GT(global<std::int32_t>(storm, "storm_messages"), messages);
}

}  // namespace
