// Going back in a run of the runner's own session (the agent against the
// built-in peer, polling every minute) with its checkpoints: the run to 1
// hour, a day and a week of virtual time, then back one virtual hour (to
// the start, at 1 hour), and once to just before a checkpoint. The wall time from the request to the copy that
// arrives taking over, against the goal of 0.2 s, and what was run again;
// at that moment, the frozen copies, the resident memory of the phone that
// runs, and the memory of every process of the run (proportional shares:
// the copies share their unchanged pages).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/resident_memory.h"
#include "platform/ticks.h"
#include "tools/qmphone/exit_codes.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/rewind/supervisor.h"
#include "tools/qmphone/session.h"

namespace qmbench {
namespace {

namespace fs = std::filesystem;
using qmphone::rewind::RewindTarget;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The processes under this one, each with its parent.
std::map<pid_t, pid_t> descendants() {
  std::map<pid_t, pid_t> parent_of;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent_of[std::stoi(name)] = ppid;
  }
  std::map<pid_t, pid_t> under;
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& [pid, ppid] : parent_of)
      if (!under.contains(pid) && (ppid == ::getpid() || under.contains(ppid))) {
        under[pid] = ppid;
        grew = true;
      }
  }
  return under;
}

double pss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string key; in >> key;) {
    if (key == "Pss:") {
      double kb = 0;
      in >> kb;
      return kb / 1024;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

struct Figures {
  double rewind_s = 0;
  double replayed_min = 0;
  double run_s = 0;
  double copies = 0;
  double pss_mb = 0;
  double phone_rss_mb = 0;
};

Figures rewind_one_hour(std::uint64_t hours, std::uint64_t earlier_s, std::string& error) {
  Figures f;
  std::ostringstream parse_out, parse_err;
  const std::string length = std::to_string(hours) + "h";
  const char* argv[] = {"qmphone", "--for", length.c_str()};
  auto parsed = qmphone::parse_command_line(3, argv, parse_out, parse_err);
  const auto& options = std::get<qmphone::RunOptions>(parsed);
  const qmphone::ParsedScript script;
  const std::uint64_t end = ticks::from_minutes64(60 * hours);
  const std::uint64_t back_to = end - ticks::from_minutes64(60) - earlier_s * ticks::kPerMinute / 60;
  qmphone::rewind::Supervisor supervisor(
      {std::nullopt, {}, qmphone::rewind::kDefaultCheckpointTicks, qmphone::rewind::kDefaultCheckpointWall});
  const int status = supervisor.run(
      [&](qmphone::rewind::PhoneSide& side) {
        std::ofstream quiet("/dev/null");
        qmphone::Session session(options, script, std::chrono::hours(hours), quiet, quiet);
        session.set_phone_side(&side);
        double asked = 0;
        std::uint64_t resumed_at = 0;
        session.set_rewind_hooks({[&](qmphone::rewind::Resumed& r) {
                                    asked = std::stod(r.state);
                                    resumed_at = session.position().tick;
                                  },
                                  [&] {
                                    std::ostringstream m;
                                    m << "rewound " << seconds_now() - asked << " "
                                      << static_cast<double>(back_to - resumed_at) / ticks::kPerMinute;
                                    side.send_app(m.str());
                                  },
                                  {}});
        if (!session.start()) return qmphone::kExitSetup;
        const double began = seconds_now();
        session.advance_to(end);
        if (asked == 0) {
          side.send_app("ran " + std::to_string(seconds_now() - began));
          std::ostringstream now;
          now.precision(17);
          now << seconds_now();
          side.send_app("measure " + std::to_string(resident_mb()));
          const std::string why = session.go_back({RewindTarget::By::kTick, {back_to, 0, 0}}, now.str());
          side.send_app("refused " + why);
        }
        return session.finish();
      },
      {nullptr, [&](const std::string& m) {
         std::istringstream in(m);
         std::string what;
         in >> what;
         if (what == "rewound") in >> f.rewind_s >> f.replayed_min;
         if (what == "ran") in >> f.run_s;
         if (what == "refused") error = m;
         if (what == "measure") {
           in >> f.phone_rss_mb;
           const auto under = descendants();
           f.copies = static_cast<double>(under.size()) - 1;  // all but the phone that runs
           for (const auto& [pid, parent] : under) f.pss_mb += pss_mb(pid);
         }
       }});
  if (status != 0 && error.empty()) error = "the run ended with " + std::to_string(status);
  return f;
}

void BM_RewindOneHour(benchmark::State& state) {
  const auto hours = static_cast<std::uint64_t>(state.range(0));
  const auto earlier_s = static_cast<std::uint64_t>(state.range(1));
  for (auto _ : state) {
    std::string error;
    const Figures f = rewind_one_hour(hours, earlier_s, error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.counters["rewind_s"] = f.rewind_s;
    state.counters["goal_s"] = 0.2;
    state.counters["replayed_min"] = f.replayed_min;
    state.counters["run_s"] = f.run_s;
    state.counters["frozen_copies"] = f.copies;
    state.counters["pss_all_mb"] = f.pss_mb;
    state.counters["phone_rss_mb"] = f.phone_rss_mb;
    if (earlier_s > 0) {
      record_figure(kRewindFarthestFromCheckpointSeconds, f.rewind_s);
      continue;
    }
    if (hours == 1) record_figure(kRewindHourAt1hSeconds, f.rewind_s);
    if (hours == 24) record_figure(kRewindHourAtDaySeconds, f.rewind_s);
    if (hours == 24) record_figure(kDayWithCheckpointsSeconds, f.run_s);
    if (hours == 168) {
      record_figure(kRewindHourAtWeekSeconds, f.rewind_s);
      record_figure(kWeekFrozenCopies, f.copies);
      record_figure(kWeekRewindPssMb, f.pss_mb);
      record_figure(kWeekPhoneRssMb, f.phone_rss_mb);
    }
  }
}

// {hours into the run, seconds earlier than one hour back}: one second
// earlier than a whole hour stands just before a checkpoint when they
// come at whole ten minutes (a slow run's), the most such a rewind runs
// again.
BENCHMARK(BM_RewindOneHour)
    ->Args({1, 0})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Args({168, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace qmbench
