/*
 * Turns script text into timed actions, collecting every refusal instead of stopping at the first.
 * parse_script() cuts the text into numbered lines and hands each to parse_line() with the running
 * time; parse_line() drops the comment, settles the time, then picks a parse_* helper by the
 * action's verb. A helper returns either a Step or a Refusal, and parse_line() adds the verb and
 * line number to the reason. Helpers work on views into the script text, and a Step copies what it
 * keeps into its own strings.
 */
#include "tools/qmphone/script.h"

#include <array>
#include <charconv>
#include <span>
#include <tuple>

#include "phone/lib/text/cp1251.h"
#include "phone/lib/text/trim.h"
#include "platform/ipc_commands.h"
#include "tools/qmphone/key_names.h"
#include "tools/qmphone/program_set.h"
#include "tools/qmservice/account_book.h"

namespace qmphone {

namespace {

using qmservice::kCounterNames;
// parse_counters() and counter_name() convert between a position in kCounterNames and a Counter by
// a plain cast, so the two must have the same length and order. This checks the length only; the
// order has to be kept by hand.
static_assert(static_cast<std::size_t>(Counter::kGroups) + 1 == kCounterNames.size());

// '\r' counts as a blank, so lines ending in CR LF parse like those ending in LF. '\n' is absent
// because parse_script() has already cut the text there.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The blanks of a script line, as is_space() knows them.
constexpr std::string_view kLineBlanks = " \t\r\v\f";

// A '#' at the start or after a blank opens a comment; one inside a word
// ("Положение#2", a password) is part of it.
std::string_view strip_comment(std::string_view line) {
  // This runs before the action is known, so it holds for edit values and receiver names too:
  // 'edit A/B=x #1' sets 'x', while 'edit A/B=x#1' sets 'x#1'.
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || is_space(line[i - 1]))) return line.substr(0, i);
  return line;
}

// The next word and what follows it.
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
  // The rest comes back trimmed at both ends but with its inner blanks untouched, which
  // parse_edit() and parse_ipc() rely on. Blank input gives two empty views, and an empty word is
  // how callers see the end.
  s = phone::trim(s, kLineBlanks);
  std::size_t end = 0;
  while (end < s.size() && !is_space(s[end])) ++end;
  return {s.substr(0, end), phone::trim(s.substr(end), kLineBlanks)};
}

std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  for (auto [w, rest] = split_word(s); !w.empty(); std::tie(w, rest) = split_word(rest)) out.push_back(w);
  return out;
}

template <class T>
std::optional<T> parse_int(std::string_view s) {
  // from_chars takes no leading '+', so one is removed first. The whole text must be used up:
  // '12x', a lone '+' and a number too large for T all give nothing.
  T v{};
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string join(std::span<const std::string_view> names) {
  std::string out;
  for (auto n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// Each parse_* gives the step, or the reason the arguments are refused.
struct Refusal {
  std::string reason;
};
using StepOrRefusal = std::variant<Step, Refusal>;

StepOrRefusal parse_key(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return Refusal{"expected one key: a code 0..255 or a name (" + key_name_list() + ")"};
  auto code = key_code(args[0]);
  if (!code) return Refusal{"unknown key '" + std::string(args[0]) + "': use a code 0..255 or one of " + key_name_list()};
  return PressKey{*code};
}

StepOrRefusal parse_start(const std::vector<std::string_view>& args) {
  // Whether the program is installed is the run's to check (runner.cpp).
  if (args.size() != 1 || !program_name_of(std::string(args[0]) + ".elf"))
    return Refusal{"expected 'start NAME' with the name of an installed program, such as 'start qmagent'"};
  return StartProgram{std::string(args[0])};
}

StepOrRefusal parse_network(const std::vector<std::string_view>& args) {
  if (args.size() == 1 && args[0] == "on") return SetNetwork{true};
  if (args.size() == 1 && args[0] == "off") return SetNetwork{false};
  return Refusal{"expected 'network on' or 'network off'"};
}

StepOrRefusal parse_drive(const std::vector<std::string_view>& args) {
  if (args.size() != 2) return Refusal{"expected 'drive 0|4 missing|read-only|full|ok'"};
  auto drive = parse_int<int>(args[0]);
  if (!drive || (*drive != 0 && *drive != 4)) return Refusal{"unknown drive '" + std::string(args[0]) + "': the phone has drives 0 and 4"};
  static constexpr std::array<std::pair<std::string_view, DriveCondition>, 4> kConditions{{
      {"missing", DriveCondition::kMissing},
      {"read-only", DriveCondition::kReadOnly},
      {"full", DriveCondition::kFull},
      {"ok", DriveCondition::kOk},
  }};
  for (auto [name, c] : kConditions)
    if (args[1] == name) return SetDrive{*drive, c};
  return Refusal{"unknown drive condition '" + std::string(args[1]) + "': use missing, read-only, full or ok"};
}

StepOrRefusal parse_counters(std::span<const std::string_view> args) {
  if (args.empty()) return Refusal{"expected NAME=VALUE after 'peer counters' (names: " + join(kCounterNames) + ")"};
  SetCounters out;
  for (auto arg : args) {
    // Without '=', find gives npos and the name is the whole argument. The name is looked up
    // first, so a misspelt counter is reported as unknown even when its '=' is missing too.
    const auto eq = arg.find('=');
    const auto name = arg.substr(0, eq);
    std::optional<Counter> counter;
    for (std::size_t i = 0; i < kCounterNames.size(); ++i)
      if (name == kCounterNames[i]) counter = static_cast<Counter>(i);
    if (!counter) return Refusal{"unknown counter '" + std::string(name) + "': use " + join(kCounterNames)};
    if (eq == std::string_view::npos) return Refusal{"counter '" + std::string(name) + "' needs '=VALUE'"};
    const auto text = arg.substr(eq + 1);
    // The sign is noted here because parse_int() drops it: 'messages=+2' becomes value 2 with
    // relative true, 'messages=2' the same value with relative false. Changes stay in the order
    // written, and a counter named twice gives two of them.
    const bool relative = !text.empty() && text.front() == '+';
    // A counter is a signed 32-bit number in the feed record.
    auto value = parse_int<std::int32_t>(text);
    if (!value || *value < 0)
      return Refusal{"bad value '" + std::string(text) + "' for " + std::string(name) + ": use N or +N, 0..2147483647"};
    out.changes.push_back({*counter, *value, relative});
  }
  return out;
}

StepOrRefusal parse_fault(std::span<const std::string_view> args) {
  const std::string usage = "expected 'peer fault NAME [COUNT]' with NAME one of " + qmservice::fault_name_list();
  if (args.empty() || args.size() > 2) return Refusal{usage};
  const std::optional<PeerFault> fault = qmservice::fault_from_name(args[0]);
  if (!fault) return Refusal{"unknown fault '" + std::string(args[0]) + "': " + usage};
  // Stays -1 when no count is written. A written count must be at least 1, so it can never be
  // mistaken for that mark.
  int count = -1;
  if (args.size() == 2) {
    auto n = parse_int<int>(args[1]);
    if (!n || *n < 1) return Refusal{"bad count '" + std::string(args[1]) + "': use a number of uses, 1 or more"};
    count = *n;
  }
  return SetPeerFault{*fault, count};
}

StepOrRefusal parse_peer(const std::vector<std::string_view>& args) {
  if (!args.empty() && args[0] == "counters") return parse_counters(std::span(args).subspan(1));
  if (!args.empty() && args[0] == "fault") return parse_fault(std::span(args).subspan(1));
  return Refusal{"expected 'peer counters NAME=VALUE...' or 'peer fault NAME'"};
}

// Takes the raw rest of the line, not words, because labels and values may contain blanks. The
// first '=' divides them, so a value may hold more of them but a path none. The path is trimmed,
// while blanks right after '=' stay in the value: 'A/B= x' sets ' x'. An empty value is passed on.
StepOrRefusal parse_edit(std::string_view rest) {
  const auto eq = rest.find('=');
  if (eq == std::string_view::npos) return Refusal{"expected 'edit LABEL/PATH=VALUE'"};
  const auto path = phone::trim(rest.substr(0, eq), kLineBlanks);
  if (path.empty()) return Refusal{"the label path before '=' is empty"};
  return EditSetting{std::string(path), std::string(rest.substr(eq + 1))};
}

std::string ipc_name_list() {
  std::vector<std::string_view> names;
  for (const auto& n : ipc::kCommandNames) names.push_back(n.name);
  return join(names);
}

// Longest receiver name taken; the phone's programs use far shorter ones.
constexpr std::size_t kLongestReceiver = 63;

StepOrRefusal parse_ipc(std::string_view rest) {
  auto [command, receiver] = split_word(rest);
  if (command.empty()) return Refusal{"expected one command (a number or one of " + ipc_name_list() + "), then a receiver's name if not the agent's"};
  std::optional<std::int32_t> code;
  // Names are tried before numbers, so a number need not be in the table to be sent.
  for (const auto& n : ipc::kCommandNames)
    if (command == n.name) code = static_cast<std::int32_t>(n.command);
  if (!code) code = parse_int<std::int32_t>(command);
  if (!code) return Refusal{"unknown command '" + std::string(command) + "': use a number or one of " + ipc_name_list()};
  // The receiver is the rest of the line, so names with blanks need no
  // quotes; quotes around it are allowed all the same.
  if (receiver.size() >= 2 && receiver.front() == '"' && receiver.back() == '"')
    receiver = receiver.substr(1, receiver.size() - 2);
  // Both a missing receiver and a bare pair of quotes end here, and SendIpc's default receiver,
  // the agent, applies.
  if (receiver.empty()) return SendIpc{*code};
  // Converting to CP1251 and back shows whether any character was lost; a name that comes back
  // different is refused. The limit below counts CP1251 bytes, one a character, so 40 Cyrillic
  // letters count as 40 although they take 80 bytes in UTF-8.
  const auto cp1251 = phone::utf8_to_cp1251(receiver);
  if (phone::cp1251_to_utf8(cp1251) != receiver)
    return Refusal{"the receiver name '" + std::string(receiver) + "' has characters the phone cannot hold"};
  if (cp1251.size() > kLongestReceiver)
    return Refusal{"the receiver name is " + std::to_string(cp1251.size()) + " bytes, at most " +
                   std::to_string(kLongestReceiver)};
  return SendIpc{*code, std::string(receiver)};
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// The name becomes part of a file name.
std::optional<Refusal> refuse_file_name(std::string_view name, const char* what) {
  // front() needs a name that isn't empty, which holds because words_of() never yields an empty
  // word. The allowed characters leave out '/' and '\', so a name cannot point into another
  // folder.
  bool fine = name.size() <= 48 && name.front() != '.';
  for (char c : name) fine = fine && is_name_char(c);
  if (fine) return std::nullopt;
  return Refusal{"bad " + std::string(what) + " name '" + std::string(name) +
                 "': use letters, digits, '-', '_' and '.' (not first), at most 48"};
}

StepOrRefusal parse_shot(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return Refusal{"expected 'shot NAME'"};
  if (auto r = refuse_file_name(args[0], "shot")) return *r;
  return TakeShot{std::string(args[0])};
}

StepOrRefusal parse_record(const std::vector<std::string_view>& args) {
  if (args.size() == 1 && args[0] == "stop") return RecordScreen{false, ""};
  if (args.empty() || args[0] != "start" || args.size() > 2) return Refusal{"expected 'record start [NAME]' or 'record stop'"};
  // Leaves the name to RecordScreen's default, kDefaultRecordingName.
  if (args.size() == 1) return RecordScreen{true};
  if (auto r = refuse_file_name(args[1], "recording")) return *r;
  return RecordScreen{true, std::string(args[1])};
}

}  // namespace

std::string format_error(const ScriptError& e) { return "line " + std::to_string(e.line) + ": " + e.reason; }

// The key, counter, fault and command names come from the same lists the refusals print, so they
// follow those tables. The forms are written by hand: a new verb needs a line here, a branch in
// parse_line() and a place in its list of known actions.
std::vector<ActionHelp> script_action_help() {
  return {
      {"key NAME|CODE", "a key press: " + key_name_list() + ", or a code 0..255"},
      {"start NAME", "starts an installed program from 0:\\ZBin\\NAME.elf: qmagent, qmopen, or one of --install"},
      {"network on|off", "the phone's data connection"},
      {"drive 0|4 missing|read-only|full|ok", "a drive's state"},
      {"peer counters NAME=N|+N ...", "the built-in peer's counters (" + join(kCounterNames) + ")"},
      {"peer fault NAME [COUNT]", "a fault of the built-in peer, for COUNT uses: " + qmservice::fault_name_list()},
      {"edit LABEL/PATH=VALUE", "a settings edit through the phone's settings editor"},
      {"ipc COMMAND [RECEIVER]", "an inter-program command (" + ipc_name_list() + " or a number), to \"" +
                                     std::string(kAgentIpcName) + "\" unless RECEIVER names another"},
      {"shot NAME", "a screenshot (needs --screenshots)"},
      {"record start [NAME]", "starts recording the screen, every frame at its virtual time (needs --screenshots)"},
      {"record stop", "writes the recording since the start as an animated WebP, named like the shots"},
  };
}

std::string_view counter_name(Counter c) { return kCounterNames[static_cast<std::size_t>(c)]; }

std::optional<Action> parse_line(std::string_view raw, int number, Millis& previous,
                                 std::vector<ScriptError>& errors) {
  const auto line = phone::trim(strip_comment(raw), kLineBlanks);
  if (line.empty()) return std::nullopt;
  auto refuse = [&](std::string reason) -> std::optional<Action> {
    errors.push_back({number, std::move(reason)});
    return std::nullopt;
  };

  auto [time_text, after_time] = split_word(line);
  // The line is trimmed and not empty, so its first word has at least one character and front() is
  // valid.
  const bool relative = time_text.front() == '+';
  auto when = parse_duration(relative ? time_text.substr(1) : time_text);
  if (!when) return refuse("bad time '" + std::string(time_text) + "': use forms like 0s, 1m30s, 12.5s or +5s");
  // After a line at 1m30s, '+5s' gives 1m35s. Equal times pass the check below, so '+0s' puts two
  // actions at the same moment, kept in the order written.
  const Millis at = relative ? previous + *when : *when;
  if (at > kLongestDuration) return refuse("time '" + std::string(time_text) + "' is beyond the longest run, " + kLongestDurationText);
  if (at < previous)
    return refuse("time " + format_millis(at) + " goes backwards (the line before is at " + format_millis(previous) + ")");
  // A line refused for its action still sets the time the next line is
  // measured from, as its author meant it to.
  previous = at;

  auto [verb, rest] = split_word(after_time);
  if (verb.empty()) return refuse("no action after the time");
  const auto args = words_of(rest);

  // A placeholder that every known verb overwrites; an unknown one returns before it is looked at.
  StepOrRefusal parsed = Refusal{};
  if (verb == "key") parsed = parse_key(args);
  else if (verb == "start") parsed = parse_start(args);
  else if (verb == "network") parsed = parse_network(args);
  else if (verb == "drive") parsed = parse_drive(args);
  else if (verb == "peer") parsed = parse_peer(args);
  else if (verb == "edit") parsed = parse_edit(rest);
  else if (verb == "ipc") parsed = parse_ipc(rest);
  else if (verb == "shot") parsed = parse_shot(args);
  else if (verb == "record") parsed = parse_record(args);
  else return refuse("unknown action '" + std::string(verb) + "': use key, start, network, drive, peer, edit, ipc, shot or record");

  if (auto* r = std::get_if<Refusal>(&parsed)) return refuse(std::string(verb) + ": " + r->reason);
  // The text is taken after the comment was cut and the time split off, so it holds the verb and
  // its arguments as typed.
  return Action{number, at, std::get<Step>(std::move(parsed)), std::string(after_time)};
}

ParsedScript parse_script(std::string_view text) {
  ParsedScript out;
  Millis previous{0};
  int number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // A refused line adds an error and no action, and parsing goes on. Since parse_line() turns
    // away times before `previous`, appending is enough to keep the actions in time order.
    if (auto a = parse_line(line, number, previous, out.errors)) out.actions.push_back(std::move(*a));
    if (text.empty()) break;
  }
  return out;
}

}  // namespace qmphone
