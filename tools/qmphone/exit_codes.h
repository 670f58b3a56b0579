// The runner's exit status.
#pragma once

namespace qmphone {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFaults = 1;  // a program fault, or an action that failed
inline constexpr int kExitUsage = 2;   // bad options or script
inline constexpr int kExitSetup = 3;   // the phone could not be set up
// Stopped by a signal: 128 and its number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;
// Ended by gdb's kill, whatever the phone was doing then: as a shell reports
// a process killed by SIGKILL, which is what kill does to a process on a
// real target.
inline constexpr int kExitKilledByDebugger = kExitSignalBase + 9;

}  // namespace qmphone
