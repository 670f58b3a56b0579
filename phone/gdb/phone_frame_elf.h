// A small ARM object file that gives the phone's return trap a name for a
// debugger: gdb takes names and unwind rules only from object files, so the
// stub lists this one among the loaded images. It holds one function,
// "<phone>", the word before the trap and the trap itself (a debugger looks
// up a caller's function by the byte before its return address), whose
// unwind rule leaves the return address undefined: a backtrace ends at the
// phone's frame, and a `finish` out of a callback has a caller frame to
// stop in.
#pragma once

#include <cstdint>
#include <string>

namespace phone::gdb {

inline constexpr const char* kPhoneFrameName = "<phone>";

// Where the function begins: its one segment's address.
constexpr std::uint32_t phone_frame_start(std::uint32_t trap_address) { return trap_address - 4; }

// The file's bytes, linked where it lies (no relocation needed).
std::string phone_frame_elf(std::uint32_t trap_address, std::uint32_t trap_instruction);

}  // namespace phone::gdb
