// What the tools' command lines have in common: --help with the exit
// statuses, --version, and one usage status for every mistake, told in
// one line. CLI11's own statuses (105, 106, 109, ...) mean nothing to a
// shell script.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm_command_line {

inline constexpr int kExitUsage = 2;

// One row of the exit-status table in --help: "0", "130, 143".
struct ExitStatus {
  std::string codes;
  std::string meaning;
};
// "Exit status:" and the rows, aligned.
std::string exit_status_help(std::span<const ExitStatus> rows);

// Adds --version, printing version_text(app's name).
void add_version_flag(CLI::App& app);

// "NAME: why (see NAME --help)" on `err`; returns kExitUsage.
int refuse(const CLI::App& app, std::string_view why, std::ostream& err);

// Parses `args` (the program name first) into `app`. Nothing when the run
// goes on; otherwise the status to exit with: 0 after --help or --version
// (printed on `out`), kExitUsage after a mistake (one line on `err`).
std::optional<int> parse(CLI::App& app, std::vector<std::string> args, std::ostream& out, std::ostream& err);
std::optional<int> parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// A validator that gives `why` when `accepts` refuses a text and names no
// type in --help (the option's own type name says what it takes).
template <typename Accepts>
CLI::Validator accepting(Accepts accepts, std::string why) {
  return CLI::Validator([accepts, why](std::string& text) { return accepts(text) ? std::string{} : why; }, "");
}

}  // namespace qm_command_line
