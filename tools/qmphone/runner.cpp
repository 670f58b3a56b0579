#include "tools/qmphone/runner.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>

#include "phone/lib/bcfg/settings_file.h"
#include "programs/qmagent/settings/config_data.h"
#include "tools/qmphone/session.h"

namespace qmphone {

namespace {

constexpr Millis kDefaultLength = std::chrono::seconds(90);
// After a script's last action, so its effect shows before the end.
constexpr Millis kScriptTail = std::chrono::seconds(10);
// Scripts are a few hundred lines; a larger file is not a script.
constexpr std::uintmax_t kLargestScript = 1u << 20;

}  // namespace

Millis run_length(const RunOptions& options, const ParsedScript& script) {
  if (options.run_for) return *options.run_for;
  if (!script.actions.empty()) return std::max(kDefaultLength, script.actions.back().at + kScriptTail);
  return kDefaultLength;
}

std::vector<ScriptError> check_script_for_run(const ParsedScript& script, const RunOptions& options) {
  std::vector<ScriptError> errors;
  const Millis end = run_length(options, script);
  const bool builtin = std::holds_alternative<BuiltinService>(options.service);
  // Edits are tried on the default settings: a path or a value the editor
  // refuses there is a mistake in the script, not a state of the phone.
  auto defaults = phone::bcfg::SettingsFile::parse(config_default_bytes());
  for (const auto& a : script.actions) {
    if (a.at > end)
      errors.push_back({a.line, "at " + format_millis(a.at) + ", after the run's end at " + format_millis(end)});
    const bool peer_action = std::holds_alternative<SetCounters>(a.step) || std::holds_alternative<SetPeerFault>(a.step);
    if (peer_action && !builtin) errors.push_back({a.line, "peer actions need the built-in service (--service builtin)"});
    if (const auto* e = std::get_if<EditSetting>(&a.step); e && defaults) {
      auto copy = *defaults;
      if (auto st = copy.set(e->path, e->value); !st) errors.push_back({a.line, "edit: " + st.error()});
    }
  }
  return errors;
}

std::optional<ParsedScript> read_script(const RunOptions& options, std::ostream& err) {
  ParsedScript script;
  if (options.script) {
    const auto& file = *options.script;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kLargestScript) {
      err << "qmphone: cannot read the script " << file.string() << (ec ? ": " + ec.message() : ": too large")
          << "\n";
      return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    script = parse_script(text);
    for (auto& e : check_script_for_run(script, options)) script.errors.push_back(std::move(e));
    std::stable_sort(script.errors.begin(), script.errors.end(),
                     [](const ScriptError& a, const ScriptError& b) { return a.line < b.line; });
    for (const auto& e : script.errors) err << "qmphone: " << file.string() << ": " << format_error(e) << "\n";
    if (!script.ok()) {
      err << "qmphone: the script has " << script.errors.size() << " bad lines; nothing was run\n";
      return std::nullopt;
    }
  }
  return script;
}

int run(const RunOptions& options, std::ostream& out, std::ostream& err) {
  auto read = read_script(options, err);
  if (!read) return kExitUsage;
  const ParsedScript& script = *read;
  try {
    Session session(options, script, run_length(options, script), out, err);
    return session.run();
  } catch (const std::exception& e) {
    // The phone reports program faults itself; this is the phone failing.
    err << "qmphone: the run stopped: " << e.what() << "\n";
    return kExitFaults;
  }
}

}  // namespace qmphone
