// The qmservice command line: what it takes, --help and --version, and the
// usage errors, each told in one line with exit status 2.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tools/qmservice/option_texts.h"

namespace qmservice {

inline constexpr int kExitStopped = 0;   // SIGINT or SIGTERM
inline constexpr int kExitCannotServe = 1;  // no port, no signals
inline constexpr int kExitUsage = 2;

struct CommandLine {
  std::uint16_t port = 0;
  // In the agent's encoding (Windows-1251), converted from the UTF-8 given.
  std::vector<AccountOption> accounts;
  std::vector<CountersOption> counters;
  FaultOption fault;
  std::chrono::milliseconds idle_timeout{10'000};
  std::size_t max_connections = 4096;
  std::string log_path;
  bool verbose = false;
};

// The options, or the status to exit with (after --help, --version or a
// usage error, which has been printed).
std::variant<CommandLine, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                                  std::ostream& err);

}  // namespace qmservice
