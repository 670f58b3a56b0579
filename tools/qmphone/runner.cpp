#include "tools/qmphone/runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <istream>
#include <set>
#include <ostream>
#include <variant>
#include <system_error>

#include "phone/lib/bcfg/settings_file.h"
#include "programs/qmagent/settings/config_data.h"
#include "tools/qmphone/program_set.h"
#include "tools/qmphone/rewind/refusals.h"
#include "tools/qmphone/rewind/supervisor.h"
#include "tools/qmphone/session.h"
#include "tools/qmphone/settings_location.h"
#include "tools/qmphone/stop_signal.h"
#include "tools/qmphone/wording.h"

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
  const auto names = program_names(options);
  const std::set<std::string> installed(names.begin(), names.end());
  // Edits are tried on the default settings: a path or a value the editor
  // refuses there is a mistake in the script, not a state of the phone.
  auto defaults = phone::bcfg::SettingsFile::parse(config_default_bytes());
  bool recording = false;
  for (const auto& a : script.actions) {
    if (const auto* r = std::get_if<RecordScreen>(&a.step)) {
      if (r->start == recording)
        errors.push_back({a.line, r->start ? "record start: a recording is already under way (record stop ends it)"
                                           : "record stop: no recording is under way (record start begins one)"});
      recording = r->start;
    }
    if (a.at > end)
      errors.push_back({a.line, "at " + format_millis(a.at) + ", after the run's end at " + format_millis(end)});
    const bool peer_action = std::holds_alternative<SetCounters>(a.step) || std::holds_alternative<SetPeerFault>(a.step);
    if (peer_action && !builtin) errors.push_back({a.line, "peer actions need the built-in service (--service builtin)"});
    if (const auto* s = std::get_if<StartProgram>(&a.step); s && !installed.contains(s->name))
      errors.push_back({a.line, "start: no program " + s->name + " is installed (see --programs and --install)"});
    if (const auto* e = std::get_if<EditSetting>(&a.step); e && defaults) {
      auto copy = *defaults;
      if (auto st = copy.set(e->path, e->value); !st) errors.push_back({a.line, "edit: " + st.error()});
    }
  }
  return errors;
}

namespace {

// The script's text: the file, or the standard input for "-". Both are
// read as a stream, so a pipe (`--script <(...)`) or a device does as well
// as a file. The reason when it cannot be read.
std::variant<std::string, std::string> read_script(const std::filesystem::path& file, std::istream& in) {
  using Text = std::variant<std::string, std::string>;
  const bool standard_input = file == "-";
  const std::string shown = standard_input ? "the script on the standard input" : "the script " + file.string();
  std::string text;
  char chunk[4096];
  if (standard_input) {
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      text.append(chunk, static_cast<std::size_t>(in.gcount()));
      if (text.size() > kLargestScript) return Text(std::in_place_index<1>, shown + " is too large");
    }
    if (in.bad()) return Text(std::in_place_index<1>, "cannot read " + shown);
    return Text(std::in_place_index<0>, std::move(text));
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Text(std::in_place_index<1>, "cannot read " + shown + ": " + std::strerror(errno));
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      return Text(std::in_place_index<1>, "cannot read " + shown + ": " + why);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > kLargestScript) {
      ::close(fd);
      return Text(std::in_place_index<1>, "cannot read " + shown + ": too large");
    }
  }
  ::close(fd);
  return Text(std::in_place_index<0>, std::move(text));
}

}  // namespace

std::optional<std::string> check_account_for_run(const RunOptions& options) {
  const auto* account = std::get_if<Account>(&options.account);
  if (!account) return std::nullopt;
  // The editor's own limits on the default settings: what it would refuse
  // later is refused now, before a phone is set up.
  auto settings = phone::bcfg::SettingsFile::parse(config_default_bytes());
  if (!settings) return std::nullopt;
  // The editor names the record; the reason is told in the option's words.
  auto reason = [](const std::string& label, std::string why) {
    const std::string prefix = label + ": ";
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    return why;
  };
  if (auto st = settings->set(kEmailLabel, account->email); !st) return "the e-mail would be refused: " + reason(kEmailLabel, st.error());
  if (auto st = settings->set(kPasswordLabel, account->password); !st)
    return "the password would be refused: " + reason(kPasswordLabel, st.error());
  return std::nullopt;
}

std::optional<ParsedScript> prepare_run(const RunOptions& options, std::ostream& err, std::istream& in) {
  if (auto why = check_account_for_run(options)) {
    err << "qmphone: --account: " << *why << " (see qmphone --help)\n";
    return std::nullopt;
  }
  ParsedScript script;
  if (options.script) {
    const auto& file = *options.script;
    const std::string shown = file == "-" ? std::string("the standard input") : file.string();
    auto text = read_script(file, in);
    if (text.index() == 1) {
      err << "qmphone: " << std::get<1>(text) << "\n";
      return std::nullopt;
    }
    script = parse_script(std::get<0>(text));
    for (auto& e : check_script_for_run(script, options)) script.errors.push_back(std::move(e));
    std::stable_sort(script.errors.begin(), script.errors.end(),
                     [](const ScriptError& a, const ScriptError& b) { return a.line < b.line; });
    for (const auto& e : script.errors) err << "qmphone: " << shown << ": " << format_error(e) << "\n";
    if (!script.ok()) {
      err << "qmphone: the script has " << counted(script.errors.size(), "bad line") << "; nothing was run\n";
      return std::nullopt;
    }
    if (!options.screenshots) {
      // Not an error: the same script runs with and without screenshots.
      std::size_t shots = 0;
      const Action* first = nullptr;
      for (const auto& a : script.actions)
        if (std::holds_alternative<TakeShot>(a.step) && shots++ == 0) first = &a;
      if (first)
        err << "qmphone: " << shown << ": line " << first->line << ": shot without --screenshots takes no picture"
            << (shots > 1 ? "; neither does any later shot" : "") << "\n";
      for (const auto& a : script.actions)
        if (std::holds_alternative<RecordScreen>(a.step)) {
          err << "qmphone: " << shown << ": line " << a.line
              << ": record without --screenshots writes no recording; neither does any later record\n";
          break;
        }
    }
  }
  return script;
}

bool run_starts_nothing(const RunOptions& options, const ParsedScript& script) {
  const auto& ours = options.programs;
  if (std::find(ours.begin(), ours.end(), "qmagent") != ours.end()) return false;
  return std::none_of(script.actions.begin(), script.actions.end(),
                      [](const Action& a) { return std::holds_alternative<StartProgram>(a.step); });
}

int run(const RunOptions& options, std::ostream& out, std::ostream& err, std::istream& in) {
  auto prepared = prepare_run(options, err, in);
  if (!prepared) return kExitUsage;
  const ParsedScript& script = *prepared;
  // Not an error: the phone itself still runs, and a gdb session may want just that.
  if (run_starts_nothing(options, script))
    err << "qmphone: nothing will run: the runner starts qmagent only when it is installed (--programs), "
           "and the script has no start line\n";
  // Under gdb the run can go back: its phone runs in a process of its own,
  // with checkpoints (rewind/supervisor.h).
  if (options.gdb) {
    rewind::Supervisor supervisor({rewind::refusal_for(options), options.root.value_or(std::filesystem::path()),
                                   rewind::kDefaultCheckpointTicks, rewind::kDefaultCheckpointWall});
    return supervisor.run([&](rewind::PhoneSide& side) { return run_session(options, script, out, err, &side); },
                          {});
  }
  return run_session(options, script, out, err, nullptr);
}

int run_session(const RunOptions& options, const ParsedScript& script, std::ostream& out, std::ostream& err,
                rewind::PhoneSide* side) {
  try {
    // Caught from here on: a signal now ends the run as its end would.
    StopSignals signals;
    Session session(options, script, run_length(options, script), out, err);
    session.set_phone_side(side);
    return session.run();
  } catch (const std::exception& e) {
    // The phone reports program faults itself; this is the phone failing.
    err << "qmphone: the run stopped: " << e.what() << "\n";
    return kExitFaults;
  }
}

}  // namespace qmphone
