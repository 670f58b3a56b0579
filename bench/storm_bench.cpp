// A program that never lets the phone rest: a state machine that answers
// each of its own messages with another and faults once per message
// (tests/images/storm_faults.cpp), the only program of a `qmphone --for 60s`
// run, as a user starts it. The run must end by itself, soon, in little
// memory, with a short timeline: the busy phone moves its clock on, and the
// repeats are counted, not printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/resident_memory.h"

extern char** environ;

namespace qmbench {
namespace {

namespace fs = std::filesystem;

void BM_MessageStorm(benchmark::State& state) {
  std::mt19937_64 rng{std::random_device{}()};
  const fs::path dir = fs::temp_directory_path() / ("qm-storm-bench-" + std::to_string(rng()));
  fs::create_directories(dir);
  const fs::path script = dir / "storm.script", timeline = dir / "timeline.txt";
  std::ofstream(script) << "0s start storm_faults\n";
  std::vector<std::string> args = {QMPHONE_EXECUTABLE, "--programs", "none", "--install",
                                   (fs::path(QM_IMAGE_DIR) / "storm_faults.elf").string(), "--script", script.string(),
                                   "--for", "60s"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, timeline.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto began = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      state.SkipWithError("cannot start qmphone");
      break;
    }
    // Its peak, read while it runs (the peak only grows, so the last read
    // is within a few milliseconds of the end).
    int status = 0;
    double rss_mb = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      rss_mb = std::max(rss_mb, peak_resident_mb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Exit 1: the program's faults are reported, as they should be.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
      state.SkipWithError("the storm's run did not end with its faults reported (exit 1)");
      break;
    }
    const double timeline_mb = static_cast<double>(fs::file_size(timeline)) / (1024.0 * 1024.0);
    state.counters["wall_s"] = wall;
    state.counters["rss_mb"] = rss_mb;
    state.counters["timeline_bytes"] = static_cast<double>(fs::file_size(timeline));
    record_figure(kStormWallSeconds, wall);
    record_figure(kStormRssMb, rss_mb);
    record_figure(kStormTimelineMb, timeline_mb);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_MessageStorm)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace qmbench
