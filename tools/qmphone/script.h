// Scripts of timed actions for the runner. One action a line:
//
//   TIME ACTION ARGS...      # comment
//
// TIME is a duration from the start ("0s", "1m30s", "12.5s") or, with a
// leading '+', from the previous action ("+5s"). Times never go backwards.
// The whole script is checked before the run starts: every bad line is
// refused with its number and the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ipc_commands.h"
#include "tools/qmphone/duration.h"
#include "tools/qmservice/fault.h"

namespace qmphone {

struct PressKey {
  int code;
};
// Any installed program by its name ("qmagent", "hello"), started from 0:\ZBin\.
struct StartProgram {
  std::string name;
};
struct SetNetwork {
  bool available;
};
enum class DriveCondition { kMissing, kReadOnly, kFull, kOk };
struct SetDrive {
  int drive;
  DriveCondition condition;
};
// The built-in peer's counters, in its order of the feed record.
// Each counter by its slot in the feed record (platform/answer_format.h).
enum class Counter { kMessages, kFriends, kEvents, kPhotos, kVideos, kGroups };
struct CounterChange {
  Counter counter;
  std::int64_t value;
  bool relative;  // "messages=+2" adds, "messages=2" sets
};
struct SetCounters {
  std::vector<CounterChange> changes;
};
// The peer's own faults, under the names of its one table.
using PeerFault = qmservice::Fault;
struct SetPeerFault {
  PeerFault fault;
  int count = -1;  // uses of the fault; -1 until the next 'peer fault'
};
// A settings edit through the phone's editor, by label path.
struct EditSetting {
  std::string path;   // UTF-8, "Подключение/Таймаут при подключении(сек.)"
  std::string value;  // UTF-8, as the editor takes it
};
// The name the agent takes inter-program commands under.
inline constexpr const char* kAgentIpcName = QM_IPC_AGENT_NAME;

// An inter-program command (message 1010), to the agent unless another
// receiver is named.
struct SendIpc {
  std::int32_t command;
  std::string receiver = kAgentIpcName;  // UTF-8
};
struct TakeShot {
  std::string name;
};
// The screen recorded from a start to a stop, into the screenshots' folder.
inline constexpr const char* kDefaultRecordingName = "recording";
struct RecordScreen {
  bool start;
  std::string name = kDefaultRecordingName;  // of the file a start begins
};

using Step = std::variant<PressKey, StartProgram, SetNetwork, SetDrive, SetCounters, SetPeerFault,
                          EditSetting, SendIpc, TakeShot, RecordScreen>;

struct Action {
  int line = 0;
  Millis at{0};
  Step step;
  std::string text;  // the action as written, without its time and comment
};

struct ScriptError {
  int line = 0;
  std::string reason;
};
std::string format_error(const ScriptError& e);

struct ParsedScript {
  std::vector<Action> actions;  // in time order
  std::vector<ScriptError> errors;
  bool ok() const { return errors.empty(); }
};

ParsedScript parse_script(std::string_view text);

// One line on its own. `previous` is the time of the line before it (for
// "+5s" and the order check); a line with a good time moves it on, even
// when its action is refused. Blank and comment lines give nothing.
std::optional<Action> parse_line(std::string_view line, int number, Millis& previous,
                                 std::vector<ScriptError>& errors);

// The actions a script can use, one line each: the form and what it does,
// for --help.
struct ActionHelp {
  std::string form;
  std::string meaning;
};
std::vector<ActionHelp> script_action_help();

std::string_view counter_name(Counter c);

}  // namespace qmphone
