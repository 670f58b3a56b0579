// qmphone: a phone with the agent and its launcher, against the built-in
// service peer or a loopback service, for a stretch of virtual time, driven
// by a script; the events print as a timeline, the screen is saved as PNGs.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/qmphone/exit_codes.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/script.h"

namespace qmphone {

namespace rewind {
class PhoneSide;
}

// Virtual time of the run: --for, else the script's last action and a
// little after it, else 90 s.
Millis run_length(const RunOptions& options, const ParsedScript& script);

// What a script may not do in this run, found before it starts: actions
// after its end, peer actions without the built-in peer, settings edits the
// editor would refuse.
std::vector<ScriptError> check_script_for_run(const ParsedScript& script, const RunOptions& options);

// Why the settings editor would refuse the --account given, checked on the
// default settings before anything is set up; nothing when it is fine or
// none is given.
std::optional<std::string> check_account_for_run(const RunOptions& options);

// What run() checks before it sets anything up: the account, and the
// script parsed and checked for the run (empty without --script). Nothing,
// with the reasons on `err`, when the run must not start (kExitUsage).
std::optional<ParsedScript> prepare_run(const RunOptions& options, std::ostream& err, std::istream& in);

// A batch run in which no program would start: the agent is not among our
// programs and the script has no start line. The runner warns of it.
bool run_starts_nothing(const RunOptions& options, const ParsedScript& script);

// `in` is where "--script -" reads from.
int run(const RunOptions& options, std::ostream& out, std::ostream& err, std::istream& in);

// The session of a run prepared, in this process; with `side`, it takes
// checkpoints and can go back.
int run_session(const RunOptions& options, const ParsedScript& script, std::ostream& out, std::ostream& err,
                rewind::PhoneSide* side);

}  // namespace qmphone
