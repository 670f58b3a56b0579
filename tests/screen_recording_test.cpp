// The screen's recordings: lossless animated WebP files whose frames are
// the screen's changes at their ticks, read back with libwebp's decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "phone/devices/gui/screen_metrics.h"
#include "platform/ticks.h"
#include "tests/webp_frames.h"
#include "tools/qmphone/webp_animation.h"

namespace {

using qmtest::decode_webp;
using qmtest::rgb_of;

// Checks screen recordings at three levels: an animation built from made-up pictures, the recorder
// watching a booted phone, and the runner as a separate process writing files. Each level decodes
// its WebP again and compares the frames with what the test knows. Expected times come from ticks
// as the difference of two absolute millisecond values, so they follow the encoder's rounding. The
// recorder tests need the screen sampled after each step of the clock, because that list of
// samples is what the decoded frames are measured against.
constexpr int kW = phone::kScreenWidth, kH = phone::kScreenHeight;
constexpr std::uint64_t kHour = 60 * ticks::kPerMinute;

// A picture told apart from the others by its n: a colour, and one pixel.
std::vector<std::uint16_t> picture(int n) {
  // The multiplier adds one step of red and blue and two of green in RGB565, so the fills are
  // greys. At most 29 * 0x0841 = 0xEF5D, which still fits 16 bits. Pictures 30 apart share a fill
  // and differ only in where the single pixel lies: at index 37 for n = 1, at 1147 for n = 31, as
  // long as the screen has more pixels than that.
  std::vector<std::uint16_t> px(static_cast<std::size_t>(kW) * kH, static_cast<std::uint16_t>(0x0841 * (n % 30)));
  px[static_cast<std::size_t>(n * 37 % (kW * kH))] = 0xF81F;
  return px;
}

// Drops the fraction: tick 50 is 230.77 ms and gives 230. Subtract two results rather than
// converting a difference of ticks. From tick 7 to tick 31 that is 143 - 32 = 111, while 24 ticks
// converted alone would give 110.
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
    // The streamed std::get runs only when the assertion fails, which is when the variant holds
    // the error text. On success it would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes)) << std::get<std::string>(bytes);
    auto movie = decode_webp(std::get<std::vector<std::uint8_t>>(bytes));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->width, kW);
    EXPECT_EQ(movie->height, kH);
    // A frame of five hours is 18,000,000 ms, above the 16,777,215 that 24 bits hold. However the
    // file stores it, the decoded movie must still show one frame per picture.
    ASSERT_EQ(movie->frames.size(), c.ticks.size());
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(movie->frames[i].start_ms, ms(c.ticks[i]) - ms(c.start)) << "frame " << i;
      EXPECT_TRUE(movie->frames[i].rgb == rgb_of(picture(static_cast<int>(i) + 1))) << "frame " << i << "'s pixels";
    }
    EXPECT_EQ(movie->frames.back().end_ms, ms(c.end) - ms(c.start));
  }
}

// Ticks may repeat but the later picture wins, so no frame of zero length is left between pictures
// 2 and 3.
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

TEST(WebpAnimation, AStretchLongerThanAWebPCanTimeEndsThereWithWhatItHas) {
  // 25 days are 2,160,000,000 ms, more than the 2,147,483,647 a signed 32-bit count can hold.
  const std::uint64_t days25 = 25 * 24 * kHour;
  qmphone::WebpAnimation a(kW, kH, 0);
  ASSERT_TRUE(a.add(0, picture(1)));
  ASSERT_TRUE(a.add(kHour, picture(2)));
  EXPECT_FALSE(a.cut());
  // A picture beyond the limit is still accepted with true; the loss shows in cut(), which this
  // test reads again only after finish().
  ASSERT_TRUE(a.add(days25, picture(3)));  // past the end: not in the file
  auto movie = decode_webp(std::get<std::vector<std::uint8_t>>(a.finish(days25 + 1)));
  EXPECT_TRUE(a.cut());
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->frames.size(), 2u);
  EXPECT_TRUE(movie->frames[1].rgb == rgb_of(picture(2)));
  // The last kept frame is stretched to the limit itself, not to the tick passed to finish().
  EXPECT_EQ(movie->frames.back().end_ms, static_cast<int>(qmphone::kLongestRecordingMs));
}

TEST(WebpAnimation, RefusesWhatItCannotTime) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> ticks;
    std::uint64_t end;
    const char* reason;
  };
  const Case cases[] = {
      {"no frame", {}, 10, "no frame"},
      {"a frame before the start", {5}, 10, "before the recording's start"},
      {"ticks that go back", {20, 15}, 30, "before the one already taken"},
      {"an end before the last frame", {20, 25}, 22, "ends before its last frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmphone::WebpAnimation a(kW, kH, 10);
    // The results of add() are ignored on purpose: a refused picture must be remembered, so that
    // finish() returns the reason in place of a file.
    for (std::size_t i = 0; i < c.ticks.size(); ++i) a.add(c.ticks[i], picture(static_cast<int>(i)));
    auto r = a.finish(c.end);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_NE(std::get<std::string>(r).find(c.reason), std::string::npos) << std::get<std::string>(r);
  }
}

}  // namespace

// ---- the recorder on a phone with the agent

#include "tests/ui_fixture.h"
#include "tools/qmphone/screen_recorder.h"

namespace {

// The screen's changes as the test sees them, tick by tick: the picture
// after all of a tick's work, kept when it differs from the one before.
struct Change {
  std::uint64_t tick;
  std::vector<std::uint16_t> pixels;
};

class ScreenRecorderTest : public qmtest::UiTest {
 protected:
  void SetUp() override { boot(); }

  // A second look in the same tick overwrites the entry, so a tick keeps only its final picture.
  // At a later tick, an unchanged screen adds nothing.
  void look() {
    auto px = phone().gui().screen_pixels();
    if (!changes_.empty() && changes_.back().tick == phone().now()) changes_.back().pixels = std::move(px);
    else if (changes_.empty() || px != changes_.back().pixels) changes_.push_back({phone().now(), std::move(px)});
  }
  void step_ticks(int n) {
    for (int i = 0; i < n; ++i) {
      // One tick at a time, so that each change is dated to the tick that drew it. A longer run
      // would date everything to its last tick.
      phone().run_for(1);
      look();
    }
  }
  // What the recording must hold: the picture at its start, and the
  // changes after it and before the stop's tick (what the stop's own tick
  // draws is after the stretch).
  void expect_recording(const std::variant<qmphone::Recording, std::string>& result) {
    ASSERT_TRUE(std::holds_alternative<qmphone::Recording>(result)) << std::get<std::string>(result);
    const auto& r = std::get<qmphone::Recording>(result);
    std::vector<Change> want;
    for (const auto& c : changes_) {
      // Each change up to the start replaces the whole list, leaving the latest picture, redated
      // to the start. With a stretch from 100 to 110 and changes at 90, 100, 105 and 110, the list
      // becomes the picture of 100, then that of 105.
      if (c.tick <= r.start_tick) want = {{r.start_tick, c.pixels}};
      else if (c.tick < r.end_tick || want.empty()) want.push_back(c);
    }
    auto movie = decode_webp(r.webp);
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->frames.size(), want.size());
    EXPECT_EQ(r.frames, want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(movie->frames[i].start_ms, ms(want[i].tick) - ms(r.start_tick)) << "frame " << i;
      EXPECT_TRUE(movie->frames[i].rgb == rgb_of(want[i].pixels)) << "frame " << i << "'s pixels";
    }
    EXPECT_EQ(movie->frames.back().end_ms, ms(r.end_tick) - ms(r.start_tick));
  }

  // In tick order with at most one entry per tick. It is never cleared, so overlapping stretches
  // can each be checked against the same history.
  std::vector<Change> changes_;
};

TEST_F(ScreenRecorderTest, ThePopupUnfoldsFrameByFrameAtItsTicks) {
  qmphone::ScreenRecorder recorder(phone());
  ASSERT_TRUE(recorder.start(qmphone::Stretch::kPage));
  EXPECT_FALSE(recorder.start(qmphone::Stretch::kPage));
  look();
  step_ticks(5);
  alert();  // the popup opens, its frame at step 0
  look();
  step_ticks(120);  // steps 1 to 4, 21 ticks apart
  ASSERT_GE(changes_.size(), 5u) << "the idle screen, then the popup's four frames";
  expect_recording(recorder.stop(qmphone::Stretch::kPage));
  EXPECT_FALSE(recorder.recording(qmphone::Stretch::kPage));
}

TEST_F(ScreenRecorderTest, CountsTheAgentDrawsOnTheIdleScreenAreFrames) {
  qmphone::ScreenRecorder recorder(phone());
  recorder.start(qmphone::Stretch::kScript);
  look();
  // Moves the clock off the first look's tick; otherwise the counter's picture would overwrite
  // that entry and only one change would remain.
  step_ticks(3);
  qmservice::Counters c;
  c.friends = 7;
  write_feed("feed_info", c);
  phone().post_message(2000);  // any message: the agent's idle step draws
  phone().settle();
  look();
  step_ticks(3);
  ASSERT_EQ(changes_.size(), 2u) << "the counter's new number is one change";
  expect_recording(recorder.stop(qmphone::Stretch::kScript));
}

TEST_F(ScreenRecorderTest, TheIdleClocksNewMinuteIsDatedToItsOwnTick) {
  qmphone::ScreenRecorder recorder(phone());
  recorder.start(qmphone::Stretch::kRun);
  look();
  // Up to just before the minute turns: the phone draws its clock anew
  // as the clock reaches it, before anything else of that tick.
  const auto minute = (phone().now() / ticks::kPerMinute + 1) * ticks::kPerMinute;
  // Nothing looks at the screen during this jump, so the test relies on it staying unchanged until
  // then. The phone must be at least three ticks short of the minute when the jump is computed.
  phone().run_for(minute - 3 - phone().now());
  look();
  step_ticks(6);
  ASSERT_EQ(changes_.back().tick, minute) << "the clock's minute is a change at its tick";
  expect_recording(recorder.stop(qmphone::Stretch::kRun));
}

// With the run starting at tick 0 of the test, the page covers 10 to 20 and the popup opens at 20.
// The page must therefore hold only the idle screen, while the run, ending at 50, also holds the
// popup's first frame and its step at 41.
TEST_F(ScreenRecorderTest, StretchesOverlapAndWhatTheStopsTickDrawsIsLeftOut) {
  qmphone::ScreenRecorder recorder(phone());
  recorder.start(qmphone::Stretch::kRun);
  look();
  step_ticks(10);
  recorder.start(qmphone::Stretch::kPage);
  step_ticks(10);
  alert();  // at the stop's own tick
  look();
  expect_recording(recorder.stop(qmphone::Stretch::kPage));
  EXPECT_TRUE(recorder.recording(qmphone::Stretch::kRun));
  step_ticks(30);
  expect_recording(recorder.stop(qmphone::Stretch::kRun));
}

// Start and stop share a tick here, so the rule that leaves out the stop's tick would leave no
// frame at all. The recording instead holds the last picture of that tick, the popup. A further
// stop has nothing to end and returns a text.
TEST_F(ScreenRecorderTest, AStretchTheClockNeverLeftIsItsOnePicture) {
  qmphone::ScreenRecorder recorder(phone());
  recorder.start(qmphone::Stretch::kPage);
  alert();
  look();
  expect_recording(recorder.stop(qmphone::Stretch::kPage));
  EXPECT_TRUE(std::holds_alternative<std::string>(recorder.stop(qmphone::Stretch::kPage)));
}

}  // namespace

// ---- the runner's recordings

#include <regex>

#include "tests/runner_fixture.h"

namespace {

class RunnerRecording : public qmtest::RunnerProcess {
 protected:
  // The span only borrows the bytes, which stay alive until decoding has returned.
  std::optional<qmtest::WebpMovie> movie(const std::filesystem::path& file) {
    const auto bytes = slurp(file);
    return decode_webp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
};

TEST_F(RunnerRecording, TheWholeRunAndTheScriptsStretchNamedLikeTheShots) {
  const auto script = write("rec.script",
                            "0s record start\n"
                            "8s shot idle\n"
                            "10s record stop\n"
                            "50s peer counters messages=+1\n"
                            "59s record start popup\n"
                            "1m5s record stop\n");
  const auto shots = dir_ / "shots";
  const auto whole = dir_ / "whole.webp";
  auto o = run({"--script", script.string(), "--screenshots", shots.string(), "--record", whole.string(), "--for", "80s"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("qmphone: the run's recording in " + whole.string()), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("qmphone: 2 recordings of the script in " + shots.string()), std::string::npos) << o.out;

  // Numbered in one order with the shots, by the time each began.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(shots))
    if (e.path().extension() == ".webp") names.push_back(e.path().filename().string());
  // Directory order is unspecified. The names begin with a four-digit number, so sorting them as
  // text puts them in numbered order.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d{4}-00m00\.000s-recording\.webp)"))) << names[0];
  // 59 s is 12783.33 ticks; the recording begins at tick 12783, which is 58.998 s.
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(\d{4}-00m58\.998s-popup\.webp)"))) << names[1];
  EXPECT_LT(names[0], names[1]);

  struct Want {
    std::filesystem::path file;
    std::uint64_t from_ms, to_ms;
  };
  // Goes to a tick and back, as script times do: 59,000 becomes 58,998 and 65,000 becomes 64,998,
  // so the popup's movie lasts 6,000 ms.
  auto at = [](std::uint64_t ms) { return ticks::to_milliseconds(ticks::from_milliseconds(ms)); };
  for (const auto& w : {Want{shots / names[0], 0, 10'000}, Want{shots / names[1], 59'000, 65'000},
                        Want{whole, 0, 80'000}}) {
    SCOPED_TRACE(w.file.string());
    auto m = movie(w.file);
    ASSERT_TRUE(m);
    ASSERT_FALSE(m->frames.empty());
    EXPECT_EQ(m->frames.back().end_ms, static_cast<int>(at(w.to_ms) - at(w.from_ms)));
  }
  // The popup's stretch: the idle screen until the poll at 1:00 (tick
  // 13000), then the popup's frames 21 ticks apart.
  auto popup = movie(shots / names[1]);
  // Frame 0 is the idle screen and frames 1 to 4 are the popup's steps. They start at 60,000 -
  // 58,998 = 1,002 ms, then at 1,098, 1,195 and so on. The loop above has already asserted that
  // this file decodes.
  ASSERT_GE(popup->frames.size(), 5u);
  for (std::uint64_t step = 0; step < 4; ++step)
    EXPECT_EQ(popup->frames[1 + step].start_ms, ms(ticks::kPerMinute + 21 * step) - static_cast<int>(at(59'000)))
        << "the popup's step " << step;
}

// The missing folder is a warning, not a failure: the run still ends with status 0, and the
// message names the script's line.
TEST_F(RunnerRecording, WithoutTheScreenshotsFolderARecordWritesNothingAndSaysSo) {
  const auto script = write("rec.script", "1s record start\n2s record stop\n");
  auto o = run({"--script", script.string(), "--for", "5s"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("line 1: record without --screenshots writes no recording"), std::string::npos) << o.err;
}

// The parent folders do not exist, and the runner is expected to report that with status 3 rather
// than create them.
TEST_F(RunnerRecording, AFileThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  auto o = run({"--record", (dir_ / "no" / "such" / "folder.webp").string(), "--for", "5s"});
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("cannot write the recording"), std::string::npos) << o.err;
}

}  // namespace
