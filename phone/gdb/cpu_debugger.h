// The phone's CPU as a debugger sees it. While a debugger is attached, one
// code hook sees every instruction and one memory hook every access: a
// breakpoint or watchpoint is then an entry in a set, and setting one never
// rewrites the program's code or flushes what the engine has translated.
// That is slower than hooks per address, and only ever on under gdb.
//
// A stop happens inside the hook, before the instruction runs: the phone's
// thread serves the debugger there, and resumes where it stopped.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "phone/gdb/debug_target.h"
#include "phone/gdb/gdb_stub.h"

struct uc_struct;

namespace phone {
class Phone;
}

namespace phone::gdb {

// The fault that ends a call gdb's kill cut short: the debugger's doing,
// not the program's.
inline constexpr const char* kKilledByDebugger = "the debugger ended the run";

class CpuDebugger : public DebugTarget {
 public:
  CpuDebugger(Phone& phone, GdbStub& stub);
  ~CpuDebugger() override;
  CpuDebugger(const CpuDebugger&) = delete;
  CpuDebugger& operator=(const CpuDebugger&) = delete;

  // The next instruction that runs stops; when no debugger is connected
  // yet, it waits for one there.
  void stop_at_next_instruction() { step_ = true; }
  // Between the phone's steps: a Ctrl-C from the debugger halts here.
  void between_steps();
  // A program fault found at pc, before the phone reports it.
  void on_fault(std::uint32_t pc, int signal);
  // The debugger asked to end the run (k).
  bool killed() const { return killed_; }

  // DebugTarget
  std::array<std::uint32_t, kRegisterCount> registers() override;
  void set_register(int index, std::uint32_t value) override;
  std::optional<std::string> read_memory(std::uint32_t addr, std::uint32_t len) override;
  bool write_memory(std::uint32_t addr, std::string_view bytes) override;
  bool set_breakpoint(std::uint32_t addr, bool on) override;
  bool set_watchpoint(WatchKind kind, std::uint32_t addr, std::uint32_t len, bool on) override;
  std::string libraries_xml() override;
  std::optional<std::uint32_t> first_image_base() override;

 private:
  struct Watch {
    WatchKind kind;
    std::uint32_t addr, len;
    bool operator<(const Watch& o) const {
      return std::tie(addr, len, kind) < std::tie(o.addr, o.len, o.kind);
    }
  };
  static void on_code(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void on_memory(uc_struct* uc, int type, std::uint64_t addr, int size, std::int64_t value, void* self);
  void stop(StopReason why);
  // Says how to load the symbols of each image loaded since the last time.
  bool report_loads();
  // The debugger left (detached, or its connection went): the run goes on
  // as without one.
  void let_go();

  Phone& phone_;
  GdbStub& stub_;
  std::vector<std::size_t> hooks_;
  std::set<std::uint32_t> breakpoints_;
  std::set<Watch> watches_;
  bool step_ = false;
  bool killed_ = false;
  bool in_stop_ = false;
  bool waited_ = false;  // only the first stop waits for a debugger
  std::uint64_t runaway_us_ = 0;
  std::uint32_t poll_countdown_ = 0;
  std::size_t programs_reported_ = 0;
};

}  // namespace phone::gdb
