// The day through the command line, `qmphone --for 24h`, as a user runs
// it: its wall time from start to exit with the timeline going to
// /dev/null, kRuns times, and its system calls a request cycle, counted by
// `strace -c -f` over one more such day (start and end included). A run of
// one simulated second gives what starting and ending cost.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/figures.h"

extern char** environ;

namespace qmbench {
namespace {

constexpr double kCyclesPerDay = 24 * 60;

// Runs the command with standard output and error on /dev/null; false when
// it could not start or did not exit with 0. `cpu`: its CPU seconds, in
// user space and in the kernel.
bool run_quietly(std::vector<std::string> words, std::pair<double, double>* cpu = nullptr) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  if (cpu) *cpu = {seconds(usage.ru_utime), seconds(usage.ru_stime)};
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CliDay(benchmark::State& state) {
  std::vector<double> walls, users, kernels;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::pair<double, double> cpu;
    if (!run_quietly({QM_BENCH_QMPHONE, "--for", "24h"}, &cpu)) {
      state.SkipWithError("qmphone --for 24h failed");
      return;
    }
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    users.push_back(cpu.first);
    kernels.push_back(cpu.second);
  }
  // What the command line costs besides the day: start, boot, login and
  // exit, as a run of one simulated second.
  std::vector<double> starts;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run_quietly({QM_BENCH_QMPHONE, "--for", "1s"})) {
      state.SkipWithError("qmphone --for 1s failed");
      return;
    }
    starts.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double wall = median(walls);
  state.counters["wall_s"] = wall;
  state.counters["start_s"] = median(starts);
  record_figure(kCliStartSeconds, median(starts));
  // On a loaded machine the wall time waits for a CPU; these do not.
  state.counters["user_s"] = median(users);
  state.counters["kernel_s"] = median(kernels);
  record_figure(kCliDayWallSeconds, wall);
}
BENCHMARK(BM_CliDay)->Iterations(kRuns)->Unit(benchmark::kSecond)->UseRealTime();

// strace -c's table: "% time  seconds  usecs/call  calls  [errors]  syscall",
// then a "total" line.
struct CallCounts {
  std::vector<std::pair<std::string, double>> by_name;
  double total = 0;
};

CallCounts read_strace_table(const std::filesystem::path& path) {
  CallCounts counts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    const double calls = std::strtod(w[3].c_str(), nullptr);
    if (w.back() == "total") {
      counts.total = calls;
    } else {
      counts.by_name.emplace_back(w.back(), calls);
    }
  }
  return counts;
}

void BM_CliSystemCalls(benchmark::State& state) {
  const auto table = std::filesystem::temp_directory_path() / ("qm_bench_strace_" + std::to_string(::getpid()));
  CallCounts counts;
  for (auto _ : state) {
    if (!run_quietly({"strace", "-c", "-f", "-o", table.string(), QM_BENCH_QMPHONE, "--for", "24h"})) {
      state.SkipWithError("strace -c -f qmphone --for 24h failed (is strace installed?)");
      return;
    }
    counts = read_strace_table(table);
    std::filesystem::remove(table);
  }
  if (counts.total == 0) {
    state.SkipWithError("strace printed no total");
    return;
  }
  // Each call that a cycle makes at least once, per cycle: where the figure goes.
  for (const auto& [name, calls] : counts.by_name)
    if (calls >= kCyclesPerDay) state.counters[name] = calls / kCyclesPerDay;
  state.counters["calls"] = counts.total;
  state.counters["per_cycle"] = counts.total / kCyclesPerDay;
  record_figure(kCliCallsPerCycle, counts.total / kCyclesPerDay);
}
BENCHMARK(BM_CliSystemCalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qmbench
