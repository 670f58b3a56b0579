// Figures that benchmarks leave for the summary printed at the end of a
// `make bench` run, next to their goals. Figures measured by different
// benchmarks of the same run meet here, so their ratios can be printed too.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace qmbench {

// Keys of the summary (figures.cpp lists them with their goals).
inline constexpr std::string_view kDayWallSeconds = "simulated_day_s";
inline constexpr std::string_view kPhysicalLimitSeconds = "physical_limit_s";
inline constexpr std::string_view kPeerLoginsPerSecond = "peer_logins_per_s";
inline constexpr std::string_view kMinimalLoginsPerSecond = "minimal_logins_per_s";
inline constexpr std::string_view kIdleLoginMedianMs = "idle_login_median_ms";
inline constexpr std::string_view kIdleLoginWorstMs = "idle_login_worst_ms";
inline constexpr std::string_view kIgnoredMessageMicros = "ignored_message_us";
inline constexpr std::string_view kPerMachineMicros = "per_machine_message_us";
inline constexpr std::string_view kWeekRssGrowthMb = "week_rss_growth_mb";
inline constexpr std::string_view kMonthFdGrowth = "month_fd_growth";
inline constexpr std::string_view kDayKernelSeconds = "simulated_day_kernel_s";
inline constexpr std::string_view kEngineStoreNs = "engine_store_ns";
inline constexpr std::string_view kStoresPerCycle = "guest_stores_per_cycle";
inline constexpr std::string_view kEngineServiceNs = "engine_service_ns";
inline constexpr std::string_view kServicesPerCycle = "service_calls_per_cycle";
inline constexpr std::string_view kPhoneServiceNs = "phone_service_ns";
inline constexpr std::string_view kPhoneStoreNs = "phone_store_ns";
inline constexpr std::string_view kStormWallSeconds = "storm_wall_s";
inline constexpr std::string_view kStormRssMb = "storm_rss_mb";
inline constexpr std::string_view kStormTimelineMb = "storm_timeline_mb";
inline constexpr std::string_view kCliDayWallSeconds = "cli_day_s";
inline constexpr std::string_view kCliCallsPerCycle = "cli_calls_per_cycle";
inline constexpr std::string_view kCliStartSeconds = "cli_start_s";
inline constexpr std::string_view kRewindHourAt1hSeconds = "rewind_hour_at_1h_s";
inline constexpr std::string_view kRewindHourAtDaySeconds = "rewind_hour_at_day_s";
inline constexpr std::string_view kRewindHourAtWeekSeconds = "rewind_hour_at_week_s";
inline constexpr std::string_view kRewindFarthestFromCheckpointSeconds = "rewind_farthest_from_checkpoint_s";
inline constexpr std::string_view kDayWithCheckpointsSeconds = "day_with_checkpoints_s";
inline constexpr std::string_view kWeekFrozenCopies = "week_frozen_copies";
inline constexpr std::string_view kWeekRewindPssMb = "week_rewind_pss_mb";
inline constexpr std::string_view kWeekPhoneRssMb = "week_phone_rss_mb";

// Wall times on a shared machine are noisy: the day and the physical limit
// are each measured kRuns times in a run, and their medians compared.
inline constexpr int kRuns = 3;
double median(std::vector<double> values);

void record_figure(std::string_view key, double value);
std::optional<double> figure(std::string_view key);

// The table of figures, goals and verdicts; rows whose figure no benchmark
// of this run recorded are left out.
void print_summary(std::ostream& out);

}  // namespace qmbench
