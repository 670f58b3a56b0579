// What a debugger may do to the phone's CPU while it is halted: read and
// write registers and memory, and set breakpoints and watchpoints. The
// registers are gdb's ARM core set: r0-r12, sp, lr, pc, then cpsr.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace phone::gdb {

inline constexpr int kRegisterCount = 17;  // r0..r15, cpsr
inline constexpr int kCpsrIndex = 16;      // in our array; gdb numbers it 25

enum class WatchKind { kWrite, kRead, kAccess };

// Signals in stop replies, as gdb numbers them.
inline constexpr int kSigInt = 2;
inline constexpr int kSigIll = 4;
inline constexpr int kSigTrap = 5;
inline constexpr int kSigSegv = 11;

struct StopReason {
  int signal = kSigTrap;
  // Stop-reply fields: "swbreak:;", "watch:4000a0;", "library:;", "replaylog:begin;"
  std::string detail;
};

class DebugTarget {
 public:
  virtual ~DebugTarget() = default;
  virtual std::array<std::uint32_t, kRegisterCount> registers() = 0;
  virtual void set_register(int index, std::uint32_t value) = 0;
  virtual std::optional<std::string> read_memory(std::uint32_t addr, std::uint32_t len) = 0;
  virtual bool write_memory(std::uint32_t addr, std::string_view bytes) = 0;
  virtual bool set_breakpoint(std::uint32_t addr, bool on) = 0;
  virtual bool set_watchpoint(WatchKind kind, std::uint32_t addr, std::uint32_t len, bool on) = 0;
  // <library-list> of the loaded images, for qXfer:libraries:read.
  virtual std::string libraries_xml() = 0;
  // Where the first program was loaded, for qOffsets: a debugger given
  // that image as its file relocates it there.
  virtual std::optional<std::uint32_t> first_image_base() = 0;
  // gdb's bs and bc: back to the instruction before this one, or to the
  // last breakpoint or watchpoint hit before it. When the run went back
  // this never returns: the copy of the run that stands there answers the
  // debugger. Otherwise the stop to report at once (nothing is before the
  // run's start), or why the run cannot go back.
  virtual std::variant<StopReason, std::string> reverse(bool step) = 0;
};

}  // namespace phone::gdb
