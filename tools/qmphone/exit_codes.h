// The runner's exit status.
#pragma once

namespace qmphone {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFaults = 1;  // a program fault, or an action that failed
inline constexpr int kExitUsage = 2;   // bad options or script
inline constexpr int kExitSetup = 3;   // the phone could not be set up
// Stopped by a signal: 128 and its number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;

}  // namespace qmphone
