/*
 * Wraps CLI11 so that parsing ends either in nothing, and the tool goes on, or in a status to exit
 * with. Requests for help and version keep CLI11's own output and status, while other parse errors
 * are flattened to one line and sent through refuse.
 */
#include "tools/command_line/usage.h"

#include <algorithm>

#include "tools/command_line/version.h"

namespace qm_command_line {

std::string exit_status_help(std::span<const ExitStatus> rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.codes.size());
  std::string out = "Exit status:\n";
  // With rows "0" and "130, 143" the width is 8, so "0" is followed by nine spaces and "130, 143"
  // by two.
  for (const auto& r : rows) out += "  " + r.codes + std::string(width + 2 - r.codes.size(), ' ') + r.meaning + "\n";
  return out;
}

void add_version_flag(CLI::App& app) {
  app.set_version_flag("--version", version_text(app.get_name()), "Print the version and the commit it was built from");
}

int refuse(const CLI::App& app, std::string_view why, std::ostream& err) {
  err << app.get_name() << ": " << why << " (see " << app.get_name() << " --help)\n";
  return kExitUsage;
}

std::optional<int> parse(CLI::App& app, std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  // CLI11 takes the arguments without the program name, last one first.
  std::reverse(args.begin(), args.end());
  if (!args.empty()) args.pop_back();
  try {
    // The three request types derive from CLI::ParseError, so their handlers must come first, or
    // --help would count as a mistake.
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    return refuse(app, what, err);
  }
  return std::nullopt;
}

std::optional<int> parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return parse(app, std::vector<std::string>(argv, argv + argc), out, err);
}

}  // namespace qm_command_line
