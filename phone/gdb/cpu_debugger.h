// The phone's CPU as a debugger sees it. While a debugger is attached, one
// code hook sees every instruction and one memory hook every access: a
// breakpoint or watchpoint is then an entry in a set, and setting one never
// rewrites the program's code or flushes what the engine has translated.
// That is slower than hooks per address, and only ever on under gdb.
//
// A stop happens inside the hook, before the instruction runs: the phone's
// thread serves the debugger there, and resumes where it stopped. Each image
// loaded or released stops with the `library` reason, before the image's
// first instruction, so the debugger loads the symbols of every image itself
// and resolves its pending breakpoints before they can be missed. While no
// program code runs (the phone is idle), the CPU is shown at the phone's
// return trap, whose frame ends every backtrace.
//
// The code hook also counts every instruction as it begins (the CPU's
// count, from the first one to the end, attached or not), so a place in
// the run is a number: a stop at an instruction stands at the count of
// those before it, a stop inside one (a watchpoint, a fault) at that same
// instruction's number, a stop between the phone's steps at the count so
// far. Going back (gdb's reverse commands) runs another copy of the run to
// such a number (run_history.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "phone/gdb/debug_session.h"
#include "phone/gdb/debug_target.h"
#include "phone/gdb/gdb_stub.h"
#include "phone/gdb/run_history.h"

struct uc_struct;

namespace phone {
class Phone;
struct Program;
}

namespace phone::gdb {

// The fault that ends a call gdb's kill cut short: the debugger's doing,
// not the program's.
inline constexpr const char* kKilledByDebugger = "the debugger ended the run";

// The files a debugger reads the images' symbols from.
struct ImageFiles {
  // The object file that names the phone's return trap (phone_frame_elf.h).
  std::filesystem::path phone_frame;
  // An image's own file by the guest path it is loaded from (the build's
  // images, those the user installed); others are read from the phone's drive.
  std::map<std::string, std::filesystem::path> by_guest_path;
};

class CpuDebugger : public DebugTarget {
 public:
  // The first image loaded waits for a debugger, before its first instruction.
  CpuDebugger(Phone& phone, GdbStub& stub, ImageFiles files);
  ~CpuDebugger() override;
  CpuDebugger(const CpuDebugger&) = delete;
  CpuDebugger& operator=(const CpuDebugger&) = delete;

  // Between the phone's steps: a Ctrl-C from the debugger halts here, and
  // after a debugger left, the next one to connect attaches here.
  void between_steps();
  // A program fault found at pc, before the phone reports it.
  void on_fault(std::uint32_t pc, int signal);
  // The debugger asked to end the run (k).
  bool killed() const { return killed_; }

  // The run can go back; without a history gdb's reverse commands are refused.
  void set_history(RunHistory* history) { history_ = history; }
  // In a copy of the run resumed for the debugger, from a place before
  // `target`: it runs there without stopping. A search notes each hit of
  // the session's breakpoints and watchpoints and reports the last one
  // (RunHistory::report); a copy that went back stops at the target with
  // the session, on the debugger's `connection`, which it takes over.
  void resume_search(std::uint64_t target, const DebugSession& session);
  void resume_at(std::uint64_t target, const DebugSession& session, int connection);
  // The run ends: a search that did not reach its target reports all the same.
  void run_ending();

  // DebugTarget
  std::array<std::uint32_t, kRegisterCount> registers() override;
  void set_register(int index, std::uint32_t value) override;
  std::optional<std::string> read_memory(std::uint32_t addr, std::uint32_t len) override;
  bool write_memory(std::uint32_t addr, std::string_view bytes) override;
  bool set_breakpoint(std::uint32_t addr, bool on) override;
  bool set_watchpoint(WatchKind kind, std::uint32_t addr, std::uint32_t len, bool on) override;
  std::string libraries_xml() override;
  std::optional<std::uint32_t> first_image_base() override;
  std::variant<StopReason, std::string> reverse(bool step) override;

 private:
  // Live: the debugger's. A copy of the run resumed for it runs to its
  // target without stopping: a search, or a replay that stops there.
  enum class Mode { kLive, kSearch, kReplay };
  static void on_code(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void on_memory(uc_struct* uc, int type, std::uint64_t addr, int size, std::int64_t value, void* self);
  void on_instruction(std::uint32_t pc, std::uint64_t n);
  // The stop-reply fields of a watchpoint the access hits, or nothing.
  std::optional<std::string> watch_hit(std::uint32_t addr, std::uint32_t size, bool write) const;
  // Stops at `at`: an instruction's number, or between steps.
  void stop_at(std::uint64_t at, bool between_steps, StopReason why);
  void stop(StopReason why);
  // A copy of the run at its target: a search reports, a replay stops.
  void reach_target();
  DebugSession session();
  void on_image(const Program& p);
  // The host file a debugger reads an image's symbols from.
  std::optional<std::filesystem::path> host_file(const Program& p);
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
  bool connected_ = false;  // a debugger connected at this stop
  // Where the debugger stands: the count, and whether between steps.
  std::uint64_t at_ = 0;
  bool at_between_steps_ = true;
  std::uint32_t last_pc_ = 0;  // of the last instruction begun
  RunHistory* history_ = nullptr;
  Mode mode_ = Mode::kLive;
  std::uint64_t target_ = 0;
  DebugSession arriving_;          // a replay's session at its target
  std::optional<Hit> last_hit_;    // a search's
  // The stop a copy that went back reports after the one that has gdb
  // reread the images.
  std::optional<StopReason> pending_stop_;
  std::uint64_t runaway_us_ = 0;
  std::uint32_t poll_countdown_ = 0;
  ImageFiles files_;
};

}  // namespace phone::gdb
