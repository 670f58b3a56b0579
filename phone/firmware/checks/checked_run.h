// The phone's checks of programs as they run, and the reports of what they
// find: a fault with the program, service and place it happened in, the
// undefined-behaviour traps of checked images, and the heap checker's
// reports (red zones, a quarantine of freed blocks, leak sites).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace phone {

class Clock;
class Cpu;
class Dispatcher;
class EventLog;
class Heap;
class ProgramTable;
struct CallOutcome;
struct Program;

class CheckedRun {
 public:
  CheckedRun(Cpu& cpu, Heap& heap, Clock& clock, Dispatcher& dispatch, ProgramTable& programs, EventLog& log)
      : cpu_(cpu), heap_(heap), clock_(clock), dispatch_(dispatch), programs_(programs), log_(log) {}

  // A fault of the program being served, at the current instruction.
  void fault(std::string what);
  void fault_at(std::string what, std::uint32_t pc, int owner);
  // The same for a bad memory access: "read", "write" or "fetch" at address.
  void fault_at(std::string what, std::uint32_t pc, int owner, std::string_view access, std::uint32_t address);
  std::string describe_address(std::uint32_t addr);

  // A call's fault as reported: an undefined-behaviour trap by its function.
  std::string call_fault_text(const CallOutcome& out, std::string_view what);
  // The heap checker, with every program access to the heap checked by a
  // memory hook.
  void set_heap_check(bool on);
  // With the heap checker on, each block a program leaves is reported with
  // the call that allocated it.
  void report_leak_sites(const Program& p);

 private:
  std::optional<std::string> check_heap_access(std::uint32_t addr, int size, bool write);

  Cpu& cpu_;
  Heap& heap_;
  Clock& clock_;
  Dispatcher& dispatch_;
  ProgramTable& programs_;
  EventLog& log_;
};

}  // namespace phone
