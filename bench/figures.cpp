/*
 * Keeps one process-wide table of named measurements and turns it into the closing list of
 * figures, goals and verdicts. Benchmarks store values with record_figure, and print_summary then
 * walks the rows, each of which fetches its value at that moment, either directly or by a formula
 * over several entries. A measurement that was not recorded passes through the formulas as an
 * empty optional, so a row that lacks an input drops out instead of showing a wrong number.
 * Printing therefore has to come after the benchmarks have run.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qmbench {
namespace {

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a live mutex.
std::mutex& figures_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out the bare map without locking, so the caller must hold figures_mutex for as long as it
// uses the reference or an iterator. The transparent std::less<> lets find take a string_view
// without building a std::string.
std::map<std::string, double, std::less<>>& figures() {
  static std::map<std::string, double, std::less<>> values;
  return values;
}

// The printed goal and the test behind the verdict are independent, so a changed limit has to be
// edited in both. They may differ on purpose: a row can print "about 1" and accept up to 2.
struct Row {
  std::string label;
  std::function<std::optional<double>()> value;
  std::string unit;
  std::string goal;                       // as printed
  std::function<bool(double)> met;        // empty: reported only
};

std::optional<double> ratio(std::string_view top, std::string_view bottom) {
  const auto a = figure(top);
  const auto b = figure(bottom);
  // A zero divisor counts as no result, which keeps inf and nan out of the table.
  if (!a || !b || *b == 0) return std::nullopt;
  return *a / *b;
}

// The day's 1440 cycles of one kind of guest work at the engine's price of it.
std::optional<double> day_seconds_of(std::string_view per_cycle_key, std::string_view ns_key) {
  const auto per_cycle = figure(per_cycle_key);
  const auto ns = figure(ns_key);
  if (!per_cycle || !ns) return std::nullopt;
  // The price is in nanoseconds, hence 1e-9. For example, 500 stores a cycle at 10 ns each give
  // 500 * 1440 * 10 * 1e-9 = 0.0072 s.
  return *per_cycle * 1440 * *ns * 1e-9;
}
std::optional<double> day_stores_seconds() { return day_seconds_of(kStoresPerCycle, kEngineStoreNs); }
std::optional<double> day_services_seconds() { return day_seconds_of(kServicesPerCycle, kEngineServiceNs); }

// What no phone code can save: the kernel's time for the sockets, and the
// guest's stores and service calls at the engine's price of each.
std::optional<double> day_floor_seconds() {
  const auto stores = day_stores_seconds();
  const auto services = day_services_seconds();
  const auto kernel = figure(kDayKernelSeconds);
  // A sum with a part missing would pass for a lower floor than the real one, so all three are
  // required.
  if (!stores || !services || !kernel) return std::nullopt;
  return *stores + *services + *kernel;
}

std::optional<double> plus(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return std::nullopt;
  return *a + *b;
}

// Exists so that a difference can be written as plus(a, minus(b)) with a missing operand still
// emptying the result: a day of 0.24 s and a floor of 0.15 s leave 0.09 s.
std::optional<double> minus(std::optional<double> a) {
  if (!a) return std::nullopt;
  return -*a;
}

// Unlike ratio, this takes a value already computed, so that sums such as the floor can be
// compared with the limit too.
std::optional<double> over_limit(std::optional<double> seconds) {
  const auto limit = figure(kPhysicalLimitSeconds);
  if (!seconds || !limit || *limit == 0) return std::nullopt;
  return *seconds / *limit;
}

std::function<std::optional<double>()> key(std::string_view name) {
  // Captures the view, not the characters, so the name must outlive the row. The constants in
  // figures.h are string literals and do; a temporary std::string would dangle.
  return [name] { return figure(name); };
}

// The order here is the order of printing, and two leading spaces in a label set a row off as a
// detail.
std::vector<Row> rows() {
  return {
      {"wall time of a simulated day (TIMEOUT 1, built-in peer; median of 3)", key(kDayWallSeconds), "s", "<= 0.25",
       [](double v) { return v <= 0.25; }},
      {"physical limit: 1440 HTTP/1.0 exchanges, minimal client and server (median of 3)", key(kPhysicalLimitSeconds), "s",
       "reported", {}},
      {"ratio of the day to the physical limit", [] { return ratio(kDayWallSeconds, kPhysicalLimitSeconds); }, "x",
       "<= 2.2", [](double v) { return v <= 2.2; }},
      {"wall time of the CLI day: qmphone --for 24h, start to exit (median of 3)", key(kCliDayWallSeconds), "s",
       "<= 0.28", [](double v) { return v <= 0.28; }},
      {"ratio of the CLI day to the physical limit", [] { return ratio(kCliDayWallSeconds, kPhysicalLimitSeconds); },
       "x", "<= 2.5", [](double v) { return v <= 2.5; }},
      {"  of it starting and ending: qmphone --for 1s (median of 3)", key(kCliStartSeconds), "s", "reported", {}},
      {"system calls a request cycle: strace -c -f of the CLI day / 1440", key(kCliCallsPerCycle), "", "<= 14",
       [](double v) { return v <= 14; }},
      {"  of it in the kernel: the sockets of both ends, in one thread", key(kDayKernelSeconds), "s", "reported",
       {}},
      {"  guest stores per feed cycle", key(kStoresPerCycle), "", "reported", {}},
      {"  the engine's cost of one guest store (a load: a few ns)", key(kEngineStoreNs), "ns", "reported", {}},
      {"  the day's guest stores at that cost", day_stores_seconds, "s", "reported", {}},
      {"  service calls per feed cycle", key(kServicesPerCycle), "", "reported", {}},
      {"  the engine's cost of one service call, registers read and result written", key(kEngineServiceNs), "ns",
       "reported", {}},
      {"  the day's service calls at that cost", day_services_seconds, "s", "reported", {}},
      {"  floor of the day: its stores, its service calls and its kernel time", day_floor_seconds, "s", "reported",
       {}},
      {"  the rest of the day: the phone's, the guest's and the peer's own code",
       [] { return plus(figure(kDayWallSeconds), minus(day_floor_seconds())); }, "s", "reported", {}},
      {"  floor of the day / physical limit: the least the day's ratio can be", [] { return over_limit(day_floor_seconds()); },
       "x", "reported", {}},
      {"  floor of the CLI day: the day's floor and the CLI's start and end",
       [] { return plus(day_floor_seconds(), figure(kCliStartSeconds)); }, "s", "reported", {}},
      {"  floor of the CLI day / physical limit",
       [] { return over_limit(plus(day_floor_seconds(), figure(kCliStartSeconds))); }, "x", "reported", {}},
      {"  the phone's cost of one service call that only answers (the engine's included)", key(kPhoneServiceNs), "ns",
       "reported", {}},
      {"  the phone's cost of one guest store to its stack", key(kPhoneStoreNs), "ns", "reported", {}},
      {"wall time per ignored message (idle off, counting off)", key(kIgnoredMessageMicros), "us", "<= 5",
       [](double v) { return v <= 5; }},
      {"wall time per message of each extra resident state machine", key(kPerMachineMicros), "us", "about 1",
       [](double v) { return v <= 2; }},
      {"RSS after a simulated week minus after its first day", key(kWeekRssGrowthMb), "MB", "< 1",
       [](double v) { return v < 1; }},
      {"open descriptors after a simulated month minus at its start", key(kMonthFdGrowth), "", "0",
       [](double v) { return v <= 0; }},
      {"a message storm with a fault per message, qmphone --for 60s: wall time", key(kStormWallSeconds), "s",
       "<= 30", [](double v) { return v <= 30; }},
      {"  its largest resident memory", key(kStormRssMb), "MB", "< 100", [](double v) { return v < 100; }},
      {"  its timeline", key(kStormTimelineMb), "MB", "< 1", [](double v) { return v < 1; }},
      {"qmservice logins per second, 200 concurrent clients", key(kPeerLoginsPerSecond), "/s",
       ">= half the minimal server's", {}},
      {"minimal one-thread server, same clients, same run", key(kMinimalLoginsPerSecond), "/s", "reported", {}},
      {"qmservice rate / minimal server's rate",
       [] { return ratio(kPeerLoginsPerSecond, kMinimalLoginsPerSecond); }, "x", ">= 0.5",
       [](double v) { return v >= 0.5; }},
      {"a login with 2000 idle connections open: median", key(kIdleLoginMedianMs), "ms", "<= 1 (at once)",
       [](double v) { return v <= 1; }},
      {"a login with 2000 idle connections open: worst of 200", key(kIdleLoginWorstMs), "ms", "<= 50",
       [](double v) { return v <= 50; }},
      {"a rewind by one virtual hour in a 24-hour run, request to arrival", key(kRewindHourAtDaySeconds), "s",
       "< 0.2", [](double v) { return v < 0.2; }},
      {"  the same at 1 hour into a run (back to its start)", key(kRewindHourAt1hSeconds), "s", "< 0.2",
       [](double v) { return v < 0.2; }},
      {"  the same at a week into a run", key(kRewindHourAtWeekSeconds), "s", "< 0.2",
       [](double v) { return v < 0.2; }},
      {"  in the day, one second farther back", key(kRewindFarthestFromCheckpointSeconds), "s",
       "< 0.2", [](double v) { return v < 0.2; }},
      {"  the day itself with its checkpoints (session in this process)", key(kDayWithCheckpointsSeconds), "s",
       "reported", {}},
      {"  frozen copies at a week", key(kWeekFrozenCopies), "", "<= 24", [](double v) { return v <= 24; }},
      {"  resident memory of the phone that runs, at a week", key(kWeekPhoneRssMb), "MB", "reported", {}},
      {"  memory of every process of the run at a week (proportional)", key(kWeekRewindPssMb), "MB", "reported",
       {}},
  };
}

}  // namespace

// Takes its argument by value because it sorts it, leaving the caller's samples in order. An even
// count averages the middle two: {10, 1, 3, 2} gives 2.5. An empty list gives 0, which a caller
// cannot tell from a measured zero.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void record_figure(std::string_view name, double value) {
  std::lock_guard lock(figures_mutex());
  // Recording a name again replaces its value, so the last one recorded is printed.
  figures().insert_or_assign(std::string(name), value);
}

// Returns a copy, so nothing refers into the map once the lock is released. The mutex is not
// recursive: calling this while holding it would deadlock.
std::optional<double> figure(std::string_view name) {
  std::lock_guard lock(figures_mutex());
  const auto it = figures().find(name);
  if (it == figures().end()) return std::nullopt;
  return it->second;
}

void print_summary(std::ostream& out) {
  bool any = false;
  for (const Row& row : rows()) {
    const auto value = row.value();
    // Tests presence, not the number: a recorded 0, such as no growth in descriptors, is still
    // printed and judged.
    if (!value) continue;
    // The heading waits for the first row that has a value, so a run that recorded nothing prints
    // nothing.
    if (!any) {
      out << "\nFigures and goals (this run):\n";
      any = true;
    }
    // snprintf cuts a longer line to fit, and the newline at its end would be lost with the rest.
    char text[256];
    const char* verdict = !row.met ? "" : row.met(*value) ? "  met" : "  MISSED";
    // From 100 up the decimals are dropped: 1234.56 prints as 1235, 12.3456 as 12.346. Both
    // formats read the same arguments in the same order, so they must change together. The width
    // of 66 only pads, so a longer label shifts its columns to the right.
    std::snprintf(text, sizeof text, *value >= 100 ? "  %-66s %10.0f %-3s  goal %s%s\n" : "  %-66s %10.3f %-3s  goal %s%s\n",
                  row.label.c_str(), *value, row.unit.c_str(), row.goal.c_str(), verdict);
    out << text;
  }
}

}  // namespace qmbench
