// The emulated ARM926 CPU. Program code runs here; every software interrupt
// goes to the phone's service dispatch, and the phone calls program code back
// by running it at an address until it returns to a fixed trap.
//
// Callbacks nest: a service that calls the program back (a create handler
// that creates a machine) starts the engine again from inside its hook. That
// keeps the service code straight-line, and the depth of the programs'
// callback chains is far below the engine's nesting limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct uc_struct;

namespace phone {

class GuestMemory;
class RunawayWatchdog;

struct CallOutcome {
  bool ok = true;
  std::uint32_t r0 = 0;
  std::string fault;          // why the call did not come back, when !ok
  std::uint32_t fault_pc = 0;  // instruction address of the fault
  bool ub_trap = false;        // the fault is a checked image's undefined-behaviour trap
  const char* access = nullptr;  // a bad memory access: "read", "write" or "fetch"
  std::uint32_t fault_address = 0;
  bool stopped = false;  // ended, or never started, by a stop request: no fault
};

// What program code may do with a range of guest memory.
enum class Access { kNone, kReadWrite, kReadExecute, kAll };

// Checks a program's access to watched memory; a text is a fault at it.
using AccessCheck = std::function<std::optional<std::string>(std::uint32_t addr, int size, bool write)>;

class Cpu {
 public:
  using SvcHandler = std::function<void(std::uint32_t number)>;
  // What lies at the return trap (layout::kReturnTrap): "wfi".
  static constexpr std::uint32_t kTrapInstruction = 0xE320F003;

  explicit Cpu(GuestMemory& mem);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  void set_svc_handler(SvcHandler h) { svc_ = std::move(h); }

  // Runs code at fn with the arguments (r0-r3, then the stack). When no code
  // runs yet, the call starts on stack_top; nested calls continue below the
  // current stack pointer.
  CallOutcome call(std::uint32_t fn, std::span<const std::uint32_t> args, std::uint32_t stack_top);

  bool running() const { return depth_ > 0; }
  int depth() const { return depth_; }

  std::uint32_t reg(int index) const;  // 0-15
  // A service's arguments: r0-r3 and sp as the software interrupt that
  // asked for the service found them (read with its number, in one go).
  struct ServiceRegisters {
    std::uint32_t r[4];
    std::uint32_t sp;
  };
  const ServiceRegisters& service_registers() const { return service_regs_; }
  void set_reg(int index, std::uint32_t value);
  std::uint32_t pc() const { return reg(15); }
  bool thumb() const;
  std::uint32_t cpsr() const;
  void set_cpsr(std::uint32_t value);

  // The engine itself, for a debugger's hooks.
  uc_struct* engine() { return uc_; }
  // Told of a program's fault at its instruction (pc), before the call is
  // stopped: a debugger halts there. The signal is gdb's: 11 for a bad
  // access, 4 for an undefined instruction.
  using FaultObserver = std::function<void(std::uint32_t pc, int signal)>;
  void set_fault_observer(FaultObserver observer) { fault_observer_ = std::move(observer); }
  // Whether the code at pc was built with checks, whose failed checks are
  // the compiler's trap instruction. Anywhere else the same instruction is
  // an undefined instruction like any other.
  void set_checked_code(std::function<bool(std::uint32_t pc)> checked) { checked_code_ = std::move(checked); }

  // A service asks to stop the code that called it (a fault it found).
  void abort_current(std::string why);

  // Access to [addr, addr+len) for program code: on, or off for a released image.
  void set_accessible(std::uint32_t addr, std::uint32_t len, bool accessible);
  // Drops what the engine translated of [addr, addr+len): the code there is
  // gone, and another image may be loaded in its place.
  void forget_code(std::uint32_t addr, std::uint32_t len);

  // What program code may do with the pages of [addr, addr+len).
  void protect(std::uint32_t addr, std::uint32_t len, Access access);
  // Every access by program code to [lo, hi] goes through the check, which
  // may stop it; an empty check removes the watch. Only that range is hooked.
  void watch_memory(std::uint32_t lo, std::uint32_t hi, AccessCheck check);

  // Every block of program code, by its address, before it runs (for the
  // fuzzer's coverage); an empty function removes the hook.
  void watch_blocks(std::function<void(std::uint32_t addr)> fn);

  // Wall-clock bound on one outermost call, against runaway code (0: none);
  // one watchdog thread serves every call. The same thread ends a call at a
  // stop request (phone/machine/stop_request.h), bound or not.
  void set_runaway_limit_us(std::uint64_t us) { runaway_us_ = us; }
  std::uint64_t runaway_limit_us() const { return runaway_us_; }

  // Counting of executed instructions, off unless asked for. By blocks,
  // each added when it is entered: too high at a stop inside one.
  void set_counting(bool on);
  std::uint64_t instructions() const { return instructions_; }
  void reset_instructions() { instructions_ = 0; }
  // A debugger's hook on every instruction counts instead, and always:
  // count_instruction() as each one begins (the return trap too), so the
  // count is exact at any stop. The block hook stays off meanwhile.
  void set_counted_by_instruction(bool on);
  void count_instruction() { ++instructions_; }

  // Counting of program code's stores to RAM (each word of a multiple
  // store is one), off unless asked for: the engine's dearest operation.
  void set_store_counting(bool on);
  std::uint64_t stores() const { return stores_; }

  // Software interrupts taken (each is one service call), always counted.
  std::uint64_t service_traps() const { return service_traps_; }

 private:
  static void on_interrupt(uc_struct* uc, std::uint32_t intno, void* self);
  static bool on_bad_access(uc_struct* uc, int type, std::uint64_t addr, int size, std::int64_t value, void* self);
  static void on_watched_access(uc_struct* uc, int type, std::uint64_t addr, int size, std::int64_t value, void* self);
  static void on_watched_block(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void on_block(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void on_store(uc_struct* uc, int type, std::uint64_t addr, int size, std::int64_t value, void* self);

  bool is_trap_instruction() const;

  void flush_translations();
  void update_count_hook();

  GuestMemory& mem_;
  uc_struct* uc_ = nullptr;
  SvcHandler svc_;
  FaultObserver fault_observer_;
  std::function<bool(std::uint32_t)> checked_code_;
  int depth_ = 0;
  bool translated_ = false;  // code ran since the last flush
  std::vector<void*> contexts_;  // one saved context per nesting level
  std::string pending_fault_;
  std::uint32_t pending_fault_pc_ = 0;
  const char* pending_access_ = nullptr;
  std::uint32_t pending_address_ = 0;
  std::uint64_t runaway_us_ = 5'000'000;
  std::uint64_t instructions_ = 0;
  std::size_t count_hook_ = 0;
  ServiceRegisters service_regs_{};
  std::uint64_t stores_ = 0;
  std::uint64_t service_traps_ = 0;
  std::size_t store_hook_ = 0;
  bool counting_stores_ = false;
  bool counting_ = false;
  bool counted_by_instruction_ = false;
  bool pending_trap_ = false;
  AccessCheck watch_;
  std::function<void(std::uint32_t)> block_watch_;
  std::size_t block_hook_ = 0;
  std::size_t watch_hook_ = 0;
  std::unique_ptr<RunawayWatchdog> watchdog_;
};

}  // namespace phone
