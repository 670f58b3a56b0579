// The rewind layer's processes with a driver of the test's own: a counter
// of ticks takes checkpoints, goes back, and the copy resumed from a
// checkpoint tells what it found. Each copy is a fork of this process and
// ends with _exit; only the supervisor's side runs here.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/qmphone/rewind/channel.h"
#include "tools/qmphone/rewind/checkpoint_list.h"
#include "tools/qmphone/rewind/supervisor.h"
#include "tools/qmphone/temp_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qmphone::rewind;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; }

// ---- the channel

TEST(RewindChannel, FramesKeepTheirBytesAndDescriptorsInOrder) {
  auto [a, b] = Channel::pair();
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string big(3u << 20, 'x');  // more than a socket holds at once
  ASSERT_TRUE(a.send(1, "one"));
  std::thread writer([&] {
    a.send(2, big, {p[1]});
    a.send(3, "", {p[0], p[1]});
  });
  auto f1 = b.receive();
  auto f2 = b.receive();
  auto f3 = b.receive();
  writer.join();
  ASSERT_TRUE(f1 && f2 && f3);
  EXPECT_EQ(f1->type, 1u);
  EXPECT_EQ(f1->bytes, "one");
  EXPECT_TRUE(f1->fds.empty());
  EXPECT_EQ(f2->type, 2u);
  EXPECT_EQ(f2->bytes, big);
  ASSERT_EQ(f2->fds.size(), 1u);
  ASSERT_EQ(f3->fds.size(), 2u);
  // The passed write end reaches the passed read end.
  ASSERT_EQ(::write(f2->fds[0].get(), "!", 1), 1);
  char c = 0;
  ASSERT_EQ(::read(f3->fds[0].get(), &c, 1), 1);
  EXPECT_EQ(c, '!');
  ::close(p[0]);
  ::close(p[1]);
}

TEST(RewindChannel, TellsAPassedDeadlineFromTheOtherEndGoing) {
  auto [a, b] = Channel::pair();
  EXPECT_FALSE(b.receive(std::chrono::steady_clock::now()));
  EXPECT_FALSE(b.gone());
  // Half a frame, then the end: the frame never comes.
  const char half[] = {5, 0, 0, 0, 100, 0};
  ASSERT_EQ(::send(a.fd(), half, sizeof half, 0), static_cast<ssize_t>(sizeof half));
  a = Channel();
  EXPECT_FALSE(b.receive());
  EXPECT_TRUE(b.gone());
  EXPECT_FALSE(b.send(1, "x"));
}

// ---- the list of checkpoints

Checkpoint at(std::uint64_t tick, std::uint64_t actions = 0, std::uint64_t retired = 0) {
  Checkpoint c;
  c.at = {tick, actions, retired};
  return c;
}

TEST(RewindCheckpoints, ChoosesTheNewestAtOrBeforeTheTarget) {
  CheckpointList list;
  list.add(at(0, 0, 0));
  list.add(at(100, 2, 5000));
  list.add(at(100, 3, 6000));
  list.add(at(200, 3, 9000));
  using By = RewindTarget::By;
  struct Case {
    RewindTarget target;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{By::kTick, {0, 0, 0}}, 0},       {{By::kTick, {99, 9, 0}}, 0},  {{By::kTick, {100, 2, 0}}, 1},
      {{By::kTick, {100, 7, 0}}, 2},     {{By::kTick, {250, 3, 0}}, 3}, {{By::kRetired, {0, 0, 5999}}, 1},
      {{By::kRetired, {0, 0, 6000}}, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(list.newest_for(c.target), c.chosen) << c.target.at.tick << "/" << c.target.at.actions;
  // The old future goes: checkpoints after the target.
  auto gone = list.drop_after({By::kTick, {100, 2, 0}});
  EXPECT_EQ(gone.size(), 2u);
  EXPECT_EQ(list.size(), 2u);
}

TEST(RewindCheckpoints, ThinsOlderOnesAndKeepsTheStartAndTheTail) {
  CheckpointList list(10, 4);
  for (std::uint64_t t = 0; t <= 1000; t += 10) list.add(at(t));
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0].at.tick, 0u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list[9 - i].at.tick, 1000 - 10 * i);
  // Gaps grow with age, none larger than the run's first half.
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i].at.tick - list[i - 1].at.tick, 500u);
  EXPECT_GE(list[5].at.tick - list[4].at.tick, list[9].at.tick - list[8].at.tick);
}

// ---- a driver of the test's own under the supervisor

// Checkpoints by the ticks alone, wherever the wall clock stands.
constexpr std::chrono::milliseconds kNoWallBound{0};

// Counts ticks to 60, writing the tick into the root at each. Checkpoints
// every 10 ticks. The first pass goes back from 45 to 23; the branch
// that begins there goes back from 40 to 15. Every copy that arrives
// says so, with what its root held when it was resumed.
int count_ticks(PhoneSide& side, const fs::path& root) {
  std::uint64_t target = UINT64_MAX;
  std::string state = "first pass";
  for (std::uint64_t tick = 0; tick <= 60; ++tick) {
    write_file(root / "tick", std::to_string(tick));
    if (auto r = side.checkpoint_point({tick, 0, 0}, true)) {
      target = r->target.at.tick;
      state = r->state;
      side.send_app("resumed at " + std::to_string(tick) + " with root " + read_file(root / "tick") + " for " + state);
    }
    if (tick == target) {
      side.arrived();
      side.send_app("arrived at " + std::to_string(tick));
      target = UINT64_MAX;
    }
    if (tick == 45 && state == "first pass") side.go_back({RewindTarget::By::kTick, {23, 0, 0}}, "back to 23");
    if (tick == 40 && state == "back to 23") side.go_back({RewindTarget::By::kTick, {15, 0, 0}}, "back to 15");
  }
  side.send_app("ended in " + state);
  return 7;
}

TEST(RewindSupervisor, GoesBackToCheckpointsAndEndsWithTheLastCopysStatus) {
  qmphone::PhoneRoot root(std::nullopt);
  Supervisor supervisor({std::nullopt, root.path(), 10, kNoWallBound});
  std::vector<std::string> heard;
  const int status = supervisor.run([&](PhoneSide& side) { return count_ticks(side, root.path()); },
                                    {nullptr, [&](const std::string& m) { heard.push_back(m); }});
  EXPECT_EQ(status, 7);
  const std::vector<std::string> expected = {
      "resumed at 20 with root 20 for back to 23",  // the checkpoint's file, not the 45 written since
      "arrived at 23",
      "resumed at 10 with root 10 for back to 15",
      "arrived at 15",
      "ended in back to 15",
  };
  EXPECT_EQ(heard, expected);
}

TEST(RewindSupervisor, ARunThatCannotGoBackSaysWhyAndGoesOn) {
  qmphone::PhoneRoot root(std::nullopt);
  Supervisor supervisor({"no going back here", root.path(), 10, kNoWallBound});
  std::vector<std::string> heard;
  const int status = supervisor.run(
      [&](PhoneSide& side) {
        side.send_app(side.checkpoint_point({0, 0, 0}, true) ? "resumed" : "no checkpoint");
        side.send_app(side.go_back({RewindTarget::By::kTick, {0, 0, 0}}, ""));
        auto p = side.probe({5, 0, 100}, "");
        side.send_app(p.refused.value_or("probed"));
        return 3;
      },
      {nullptr, [&](const std::string& m) { heard.push_back(m); }});
  EXPECT_EQ(status, 3);
  EXPECT_EQ(heard, (std::vector<std::string>{"no checkpoint", "no going back here", "no going back here"}));
}

// Retired instructions stand for a debugger's position: every tick
// retires 100. A probe finds the last tick divisible by 7 before its
// target, searching back from the newest checkpoint.
int probe_for_sevens(PhoneSide& side) {
  std::optional<Resumed> me;
  for (std::uint64_t tick = 0; tick <= 60; ++tick) {
    const RunPosition here{tick, 0, tick * 100};
    if (auto r = side.checkpoint_point(here, true)) me = std::move(r);
    if (me && me->probe) {
      if (tick % 7 == 0 && tick * 100 < me->target.at.retired) me->state = std::to_string(tick);
      if (here.retired >= me->target.at.retired) side.report(me->state == "look" ? "" : me->state);
      continue;
    }
    if (tick == 58) {
      auto found = side.probe(here, "look");
      side.send_app("found " + found.report);
      auto none = side.probe({0, 0, 0}, "look");
      side.send_app("before the start: '" + none.report + "'");
    }
  }
  return 0;
}

TEST(RewindSupervisor, AProbeSearchesBackFromTheNewestCheckpoint) {
  qmphone::PhoneRoot root(std::nullopt);
  Supervisor supervisor({std::nullopt, root.path(), 10, kNoWallBound});
  std::vector<std::string> heard;
  EXPECT_EQ(supervisor.run(probe_for_sevens, {nullptr, [&](const std::string& m) { heard.push_back(m); }}), 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"found 56", "before the start: ''"}));
}

// The newest process this one forked (its newest checkpoint).
pid_t newest_child() {
  std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  pid_t pid = 0, last = 0;
  while (in >> pid) last = std::max(last, pid);
  return last;
}

TEST(RewindSupervisor, ACheckpointKilledFromOutsideIsPassedOver) {
  qmphone::PhoneRoot root(std::nullopt);
  Supervisor supervisor({std::nullopt, root.path(), 10, kNoWallBound});
  std::vector<std::string> heard;
  const int status = supervisor.run(
      [&](PhoneSide& side) {
        bool resumed = false;
        for (std::uint64_t tick = 0; tick <= 25; ++tick) {
          if (auto r = side.checkpoint_point({tick, 0, 0}, true)) {
            resumed = true;
            side.send_app("resumed at " + std::to_string(tick));
            side.arrived();
          }
          if (tick == 25 && !resumed) {
            ::kill(newest_child(), SIGKILL);  // the checkpoint at 20
            side.send_app(side.go_back({RewindTarget::By::kTick, {22, 0, 0}}, ""));
            side.go_back({RewindTarget::By::kTick, {22, 0, 0}}, "");
          }
        }
        return 0;
      },
      {nullptr, [&](const std::string& m) { heard.push_back(m); }});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"the checkpoint at 00:00.092 could not be resumed", "resumed at 10"}));
}

TEST(RewindSupervisor, APhoneThatDiesIsAFailedRun) {
  qmphone::PhoneRoot root(std::nullopt);
  Supervisor supervisor({std::nullopt, root.path(), 10, kNoWallBound});
  testing::internal::CaptureStderr();
  const int status = supervisor.run([](PhoneSide&) -> int { ::_exit(99); }, {});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("the phone's process ended unexpectedly"), std::string::npos);
}

}  // namespace
