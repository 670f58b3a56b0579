// A run that goes back, through the runner's own session: the demo's scene
// to 10:00 with checkpoints, back to 05:00, and on again to 10:00 with no
// new action. The second pass shows and writes what the first one did
// after 05:00, byte for byte, behind one `rewind` line; what the first
// pass wrote is not written again, and later shots keep counting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qmphone/duration.h"
#include "tools/qmphone/exit_codes.h"
#include "tools/qmphone/rewind/refusals.h"
#include "tools/qmphone/rewind/supervisor.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/session.h"
#include "tools/qmphone/temp_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qmphone;
using rewind::RewindTarget;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

RunOptions options_of(std::vector<std::string> args) {
  args.insert(args.begin(), "qmphone");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  auto parsed = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  EXPECT_TRUE(std::holds_alternative<RunOptions>(parsed)) << err.str();
  return std::get<RunOptions>(parsed);
}

class RewindSession : public ::testing::Test {
 protected:
  RewindSession() : dir_(std::nullopt) {}

  // The scene to `until`, then back to `target` once; the copy that goes
  // back runs on to `until` and ends the run. Outputs in files, which every
  // copy of the phone's process shares.
  int run(const RunOptions& options, std::uint64_t until, const RewindTarget& target,
          std::uint64_t checkpoint_ticks = ticks_of(std::chrono::minutes(1))) {
    std::istringstream none;
    std::ostringstream errors;
    auto script = prepare_run(options, errors, none);
    EXPECT_TRUE(script) << errors.str();
    rewind::Supervisor supervisor({rewind::refusal_for(options), {}, checkpoint_ticks});
    return supervisor.run(
        [&](rewind::PhoneSide& side) {
          std::ofstream out(path("out.txt")), err(path("err.txt"));
          Session session(options, *script, millis_of_ticks(until), out, err);
          session.set_phone_side(&side);
          bool again = false;
          session.set_rewind_hooks({[&](rewind::Resumed& r) { again = r.state == "again"; }, {}, {}});
          if (!session.start()) return kExitSetup;
          const auto began = std::chrono::steady_clock::now();
          for (const auto& a : script->actions) {
            session.advance_to(ticks_of(a.at));
            session.perform(a);
          }
          session.advance_to(until);
          if (!again) {
            err << "refused: " << session.go_back(target, "again") << "\n";
            return session.end(began);
          }
          return session.end(began);
        },
        {});
  }

  fs::path path(const std::string& name) const { return dir_.path() / name; }

  // The script's actions up to and at `tick`: where "back to" that tick stands.
  static std::uint64_t actions_through(const RunOptions& options, std::uint64_t tick) {
    std::istringstream none;
    std::ostringstream errors;
    auto script = prepare_run(options, errors, none);
    return static_cast<std::uint64_t>(std::count_if(script->actions.begin(), script->actions.end(),
                                                    [&](const Action& a) { return ticks_of(a.at) <= tick; }));
  }

  PhoneRoot dir_;
};

TEST_F(RewindSession, GoingBackAndOnAgainRepeatsTheFirstPassByteForByte) {
  const auto options = options_of({"--script", QM_DEMO_SCRIPT, "--account", "none", "--for", "10m", "--log",
                                   path("log.jsonl").string(), "--screenshots", path("shots").string()});
  const std::uint64_t five = ticks_of(std::chrono::minutes(5));
  EXPECT_EQ(run(options, ticks_of(std::chrono::minutes(10)), {RewindTarget::By::kTick, {five, actions_through(options, five), 0}}), 0)
      << slurp(path("err.txt"));

  struct Output {
    const char* file;
    std::string rewind_line;  // as this output writes it
    std::string target_line;  // the last line the first pass wrote before the target
  };
  const Output outputs[] = {
      {"out.txt", "05:00.000  rewind    back to 05:00.000", "05:00.000  script    shot recovered"},
      {"log.jsonl", R"({"kind":"rewind","text":"back to 05:00.000","tick":65000,"time":"05:00.000"})",
       R"({"kind":"script","text":"shot recovered","tick":65000,"time":"05:00.000"})"},
  };
  for (const auto& o : outputs) {
    auto lines = lines_of(slurp(path(o.file)));
    auto rewind_at = std::find(lines.begin(), lines.end(), o.rewind_line);
    ASSERT_NE(rewind_at, lines.end()) << o.file << "\n" << slurp(path(o.file));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), o.rewind_line), 1) << o.file;
    auto target_at = std::find(lines.begin(), rewind_at, o.target_line);
    ASSERT_NE(target_at, rewind_at) << o.file;
    // The first pass from the target to where it went back, and the second
    // pass after the rewind line, up to the run's end lines.
    std::vector<std::string> first(target_at + 1, rewind_at);
    std::vector<std::string> second(rewind_at + 1, rewind_at + 1 + static_cast<std::ptrdiff_t>(first.size()));
    ASSERT_GT(first.size(), 10u) << o.file;
    EXPECT_EQ(second, first) << o.file;
  }

  // Shots: the second pass's are the first pass's after the target, the
  // same pictures, numbered on from the highest the first pass wrote;
  // none before the target is written again.
  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(path("shots")))
    if (e.path().filename().string() != "contact-sheet.png") shots.push_back(e.path());
  std::sort(shots.begin(), shots.end());
  const auto moment = [](const fs::path& p) { return p.filename().string().substr(5); };  // "09m49.998s-idle-counters.png"
  auto back = std::adjacent_find(shots.begin(), shots.end(),
                                 [&](const fs::path& a, const fs::path& b) { return moment(b).substr(0, 10) < moment(a).substr(0, 10); });
  ASSERT_NE(back, shots.end());
  std::vector<fs::path> first(shots.begin(), back + 1), second(back + 1, shots.end() - 1);
  EXPECT_EQ(moment(shots.back()), "10m00.000s-end.png");
  std::vector<fs::path> after_target;
  for (const auto& f : first)
    if (moment(f).substr(0, 10) > "05m00.000s") after_target.push_back(f);
  ASSERT_EQ(second.size(), after_target.size());
  ASSERT_FALSE(second.empty());
  for (std::size_t i = 0; i < second.size(); ++i) {
    EXPECT_EQ(moment(second[i]), moment(after_target[i]));
    EXPECT_EQ(slurp(second[i]), slurp(after_target[i])) << second[i];
    EXPECT_EQ(std::stoul(second[i].filename().string().substr(0, 4)), first.size() + 1 + i) << second[i];
  }
}

TEST_F(RewindSession, ARunThatCannotBeRunAgainRefusesToGoBack) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--service", "127.0.0.1:9"}, rewind::kRefusedOutsideService},
      {{"--realtime"}, rewind::kRefusedRealtime},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--account", "none", "--for", "1ms"});
    // The refusal comes before the clock moves: --realtime takes no wall time.
    EXPECT_EQ(run(options_of(args), 0, {RewindTarget::By::kTick, {0, 0, 0}}), 0) << slurp(path("err.txt"));
    EXPECT_NE(slurp(path("err.txt")).find(std::string("refused: ") + c.reason), std::string::npos)
        << slurp(path("err.txt"));
    EXPECT_EQ(slurp(path("out.txt")).find("rewind"), std::string::npos);
  }
}

}  // namespace
