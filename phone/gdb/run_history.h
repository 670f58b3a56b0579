// What a debugger may ask of a run that can go back. A place in the run is
// a count of instructions begun since its start (Cpu::instructions while a
// debugger counts them): the phone stands before the instruction of that
// number. Going back resumes another copy of the run, which stands at the
// place with the debugger's session and its connection; this one ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace phone::gdb {

class RunHistory {
 public:
  virtual ~RunHistory() = default;

  // Why the run cannot go back, or nothing.
  virtual std::optional<std::string> refusal() = 0;
  // The count at the run's start, the earliest place there is.
  virtual std::uint64_t start() = 0;

  // Runs the stretch before `until` again with `session` (debug_session.h:
  // its breakpoints and watchpoints) and gives the last hit there, as
  // report() was told it; "" when there is none. The reason when refused.
  struct Found {
    std::optional<std::string> refused;
    std::string hit;
  };
  virtual Found search(std::uint64_t until, const std::string& session) = 0;
  // In the copy that searches: what it found. The copy ends.
  [[noreturn]] virtual void report(const std::string& hit) = 0;

  // A copy of the run goes to `target` with `session` and the debugger's
  // connection; this process ends and the call never returns. The reason
  // when it cannot go.
  virtual std::string go_back(std::uint64_t target, const std::string& session, int connection) = 0;
  // In the copy that went back, standing at its target: it is the run now.
  virtual void arrived() = 0;
};

}  // namespace phone::gdb
