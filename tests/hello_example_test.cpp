// The kit's model program, examples/hello, running in the phone: what it
// draws, how its marker follows the arrow keys, its seconds timer, and its
// unload on the red key, after which nothing of it runs.
#include <gtest/gtest.h>

#include "phone/devices/gui/gui.h"
#include "phone/lib/display/blend.h"
#include "phone/firmware/clock/timers.h"
#include "platform/ticks.h"
#include "tests/phone_fixture.h"

namespace {

constexpr int kRed = 12, kUp = 59, kDown = 60, kLeft = 61, kRight = 62;
constexpr int kMarker = 8;

class HelloExample : public qmtest::PhoneTest {
 protected:
  HelloExample() {
    phone().log().set_tracing(true);
    phone().dispatcher().set_counting(true);
    hello_ = &start("hello");
    phone().settle();
  }

  int marker_x() { return global<std::int32_t>(*hello_, "marker_x"); }
  int marker_y() { return global<std::int32_t>(*hello_, "marker_y"); }

  std::uint16_t pixel(int x, int y) { return phone().gui().pixel(x, y); }
  bool marker_drawn_at(int x, int y) {
    const auto red = phone::display::rgb565_from_rgb8(255, 0, 0);
    return pixel(x, y) == red && pixel(x + kMarker - 1, y + kMarker - 1) == red && pixel(x - 1, y) != red &&
           pixel(x + kMarker, y) != red;
  }
  // The pixels of a band of rows, to see whether a line of text changed.
  std::vector<std::uint16_t> band(int y1, int y2) {
    std::vector<std::uint16_t> out;
    for (int y = y1; y < y2; ++y)
      for (int x = 0; x < 132; ++x) out.push_back(pixel(x, y));
    return out;
  }
  int inked_pixels(int y1, int y2) {
    int n = 0;
    for (auto p : band(y1, y2)) n += p != 0xFFFF ? 1 : 0;
    return n;
  }

  phone::Program* hello_ = nullptr;
};

TEST_F(HelloExample, OpensItsWindowWithTextNumberAndMarker) {
  const auto windows = phone().gui().windows();
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.back().program, "hello");
  EXPECT_EQ(windows.back().id, global<std::int32_t>(*hello_, "window_id"));
  // White ground, the greeting and the counter in black, the red marker.
  EXPECT_EQ(pixel(130, 60), 0xFFFF);
  EXPECT_GT(inked_pixels(4, 20), 20);
  EXPECT_GT(inked_pixels(22, 38), 20);
  EXPECT_EQ(inked_pixels(40, 176), kMarker * kMarker);
  EXPECT_TRUE(marker_drawn_at(60, 100));
  EXPECT_TRUE(fault_texts().empty());
}

TEST_F(HelloExample, CountsWholeSecondsWithoutDrift) {
  const auto first_line = band(4, 20);
  const auto zero = band(22, 38);
  const std::uint64_t start = phone().now();
  struct Case {
    std::uint64_t at_seconds;
    int count;
  };
  // Ticks are 1300/6 a second: a timer of a fixed 216 ticks would be a
  // second ahead by 600 s, one of 217 a second behind.
  for (const Case c : {Case{1, 1}, Case{5, 5}, Case{60, 60}, Case{600, 600}}) {
    phone().run_for(start + ticks::from_seconds64(c.at_seconds) - phone().now());
    EXPECT_EQ(global<std::int32_t>(*hello_, "seconds"), c.count) << c.at_seconds << " s";
  }
  phone().run_for(ticks::from_seconds64(1) - 1);
  EXPECT_EQ(global<std::int32_t>(*hello_, "seconds"), 600);
  EXPECT_NE(band(22, 38), zero) << "the counter's line is redrawn";
  EXPECT_EQ(band(4, 20), first_line) << "the greeting stays";
  EXPECT_EQ(phone().log().calls_of("TimerStart").size(), 601u);
  EXPECT_TRUE(fault_texts().empty());
}

TEST_F(HelloExample, ArrowKeysMoveTheMarkerWithinTheField) {
  struct Case {
    int key;
    int times;
    int x, y;  // where the marker is after the presses
  };
  const Case cases[] = {
      {kRight, 1, 64, 100}, {kDown, 2, 64, 108}, {kLeft, 3, 52, 108}, {kUp, 1, 52, 104},
      {'5', 1, 52, 104},    // not an arrow: left to the phone
      {kLeft, 40, 0, 104},  {kUp, 40, 0, 40},  // held at the edges, below the text
      {kRight, 40, 124, 40}, {kDown, 60, 124, 168},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.times; ++i) phone().press_key(c.key);
    phone().settle();
    EXPECT_EQ(marker_x(), c.x) << "key " << c.key;
    EXPECT_EQ(marker_y(), c.y) << "key " << c.key;
    EXPECT_TRUE(marker_drawn_at(c.x, c.y)) << "key " << c.key;
  }
  EXPECT_TRUE(fault_texts().empty());
}

TEST_F(HelloExample, RedKeyClosesTheWindowAndNothingRunsAfterTheUnload) {
  phone().run_for(ticks::from_seconds64(3));
  ASSERT_TRUE(hello_->live);
  phone().press_key(kRed);
  phone().settle();

  EXPECT_FALSE(hello_->live);
  for (const auto& w : phone().gui().windows()) EXPECT_NE(w.program, "hello");
  EXPECT_EQ(phone().timers().count(hello_->id), 0u);
  EXPECT_TRUE(fault_texts().empty()) << "no leak, no armed timer, no fault at the unload";
  const auto released = phone().log().events_of("loader");
  ASSERT_FALSE(released.empty());
  EXPECT_NE(released.back().text.find("released hello"), std::string::npos);

  // The release was the image's last act: its last call is the MemFree
  // reached by the tail jump, and afterwards time passes with no code of it.
  const auto& trace = phone().log().trace();
  ASSERT_FALSE(trace.empty());
  std::size_t last = 0;
  for (std::size_t i = 0; i < trace.size(); ++i)
    if (trace[i].program == "hello") last = i;
  EXPECT_EQ(trace[last].service, "MemFree");
  const auto counts = phone().dispatcher().counts(hello_->id);
  const auto calls = trace.size();
  phone().run_for(ticks::from_seconds64(10));
  phone().press_key(kRight);
  phone().settle();
  EXPECT_EQ(phone().dispatcher().counts(hello_->id).instructions, counts.instructions);
  EXPECT_EQ(phone().dispatcher().counts(hello_->id).service_calls, counts.service_calls);
  for (std::size_t i = calls; i < trace.size(); ++i) EXPECT_NE(trace[i].program, "hello");
  EXPECT_TRUE(fault_texts().empty());
}

}  // namespace
