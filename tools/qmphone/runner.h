// qmphone: a phone with the agent and its launcher, against the built-in
// service peer or a loopback service, for a stretch of virtual time, driven
// by a script; the events print as a timeline, the screen is saved as PNGs.
#pragma once

#include <iosfwd>
#include <optional>
#include <vector>

#include "tools/qmphone/options.h"
#include "tools/qmphone/script.h"

namespace qmphone {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFaults = 1;  // a program fault, or an action that failed
inline constexpr int kExitUsage = 2;   // bad options or script
inline constexpr int kExitSetup = 3;   // the phone could not be set up

// Virtual time of the run: --for, else the script's last action and a
// little after it, else 90 s.
Millis run_length(const RunOptions& options, const ParsedScript& script);

// What a script may not do in this run, found before it starts: actions
// after its end, peer actions without the built-in peer, settings edits the
// editor would refuse.
std::vector<ScriptError> check_script_for_run(const ParsedScript& script, const RunOptions& options);

// The --script file, parsed and checked for the run; nothing (and the
// reasons on `err`) when it cannot be read or has bad lines. An empty
// script without --script.
std::optional<ParsedScript> read_script(const RunOptions& options, std::ostream& err);

int run(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qmphone
