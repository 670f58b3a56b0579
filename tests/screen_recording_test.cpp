// The screen's recordings: lossless animated WebP files whose frames are
// the screen's changes at their ticks, read back with libwebp's decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "phone/screen_metrics.h"
#include "platform/ticks.h"
#include "tests/webp_frames.h"
#include "tools/qmphone/webp_animation.h"

namespace {

using qmtest::decode_webp;
using qmtest::rgb_of;

constexpr int kW = phone::kScreenWidth, kH = phone::kScreenHeight;
constexpr std::uint64_t kHour = 60 * ticks::kPerMinute;

// A picture told apart from the others by its n: a colour, and one pixel.
std::vector<std::uint16_t> picture(int n) {
  std::vector<std::uint16_t> px(static_cast<std::size_t>(kW) * kH, static_cast<std::uint16_t>(0x0841 * (n % 30)));
  px[static_cast<std::size_t>(n * 37 % (kW * kH))] = 0xF81F;
  return px;
}

int ms(std::uint64_t tick) { return static_cast<int>(ticks::to_milliseconds(tick)); }

TEST(WebpAnimation, EachFrameStartsAtItsTicksMillisecondAndTheTotalIsTheStretch) {
  struct Case {
    const char* what;
    std::uint64_t start;
    std::vector<std::uint64_t> ticks;  // one picture each, numbered from 1
    std::uint64_t end;
  };
  const Case cases[] = {
      {"one picture for a minute", 100, {100}, 100 + ticks::kPerMinute},
      // 4.615 ms a tick: rounding each duration would lose a millisecond
      // every few frames; from the ticks, the total stays 230 ms.
      {"a frame at every tick", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 50},
      {"the popup's steps, 21 ticks apart", 1300, {1300, 1321, 1342, 1363}, 1400},
      {"a start that is not on a whole millisecond", 7, {7, 8, 30}, 31},
      {"a frame longer than WebP's 24-bit duration", 0, {0, 5 * kHour}, 5 * kHour + 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmphone::WebpAnimation a(kW, kH, c.start);
    for (std::size_t i = 0; i < c.ticks.size(); ++i) ASSERT_TRUE(a.add(c.ticks[i], picture(static_cast<int>(i) + 1)));
    EXPECT_EQ(a.frames(), c.ticks.size());
    auto bytes = a.finish(c.end);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes)) << std::get<std::string>(bytes);
    auto movie = decode_webp(std::get<std::vector<std::uint8_t>>(bytes));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->width, kW);
    EXPECT_EQ(movie->height, kH);
    ASSERT_EQ(movie->frames.size(), c.ticks.size());
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(movie->frames[i].start_ms, ms(c.ticks[i]) - ms(c.start)) << "frame " << i;
      EXPECT_TRUE(movie->frames[i].rgb == rgb_of(picture(static_cast<int>(i) + 1))) << "frame " << i << "'s pixels";
    }
    EXPECT_EQ(movie->frames.back().end_ms, ms(c.end) - ms(c.start));
  }
}

TEST(WebpAnimation, APictureAtTheSameTickReplacesTheOneBefore) {
  qmphone::WebpAnimation a(kW, kH, 0);
  ASSERT_TRUE(a.add(0, picture(1)));
  ASSERT_TRUE(a.add(21, picture(2)));
  ASSERT_TRUE(a.add(21, picture(3)));
  auto movie = decode_webp(std::get<std::vector<std::uint8_t>>(a.finish(42)));
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->frames.size(), 2u);
  EXPECT_TRUE(movie->frames[1].rgb == rgb_of(picture(3)));
}

TEST(WebpAnimation, RefusesWhatItCannotTime) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> ticks;
    std::uint64_t end;
    const char* reason;
  };
  const std::uint64_t days25 = 25 * 24 * kHour;
  const Case cases[] = {
      {"no frame", {}, 10, "no frame"},
      {"a frame before the start", {5}, 10, "longer than a WebP can time"},
      {"ticks that go back", {20, 15}, 30, "before the one already taken"},
      {"an end before the last frame", {20, 25}, 22, "ends before its last frame"},
      {"more than 24 days", {10, days25}, days25 + 1, "longer than a WebP can time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmphone::WebpAnimation a(kW, kH, 10);
    for (std::size_t i = 0; i < c.ticks.size(); ++i) a.add(c.ticks[i], picture(static_cast<int>(i)));
    auto r = a.finish(c.end);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_NE(std::get<std::string>(r).find(c.reason), std::string::npos) << std::get<std::string>(r);
  }
}

}  // namespace
