// What a debugger has set up in the stub, written as text so that another
// copy of the run can take it over: the breakpoints and watchpoints, the
// acknowledgement mode, the images it knows, and the stop to report where
// that copy stands.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "phone/gdb/debug_target.h"

namespace phone::gdb {

struct Watch {
  WatchKind kind;
  std::uint32_t addr, len;
  bool operator<(const Watch& o) const { return std::tie(addr, len, kind) < std::tie(o.addr, o.len, o.kind); }
  bool operator==(const Watch& o) const = default;
};

struct DebugSession {
  std::set<std::uint32_t> breakpoints;
  std::set<Watch> watches;
  bool no_ack = false;
  // The list of images the debugger has read (qXfer:libraries).
  std::string libraries;
  // The stop reply's reason fields at the target: "swbreak:;", "watch:4000a0;",
  // "" after a step, "replaylog:begin;" at the run's start.
  std::string stop;
  // The target is a place between the phone's steps, not an instruction.
  bool between_steps = false;

  std::string text() const;
  // Nothing when the text is not one text() gave.
  static std::optional<DebugSession> parse(std::string_view text);
  bool operator==(const DebugSession&) const = default;
};

// A hit a search found: the count of the instruction it is at, and the
// stop reply's reason fields for it.
struct Hit {
  std::uint64_t at = 0;
  std::string stop;

  std::string text() const;
  static std::optional<Hit> parse(std::string_view text);
  bool operator==(const Hit&) const = default;
};

}  // namespace phone::gdb
