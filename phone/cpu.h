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
};

class Cpu {
 public:
  using SvcHandler = std::function<void(std::uint32_t number)>;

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
  void set_reg(int index, std::uint32_t value);
  std::uint32_t pc() const { return reg(15); }
  bool thumb() const;

  // A service asks to stop the code that called it (a fault it found).
  void abort_current(std::string why);

  // Access to [addr, addr+len) for program code: on, or off for a released image.
  void set_accessible(std::uint32_t addr, std::uint32_t len, bool accessible);
  // Drops what the engine translated of [addr, addr+len): the code there is
  // gone, and another image may be loaded in its place.
  void forget_code(std::uint32_t addr, std::uint32_t len);

  // Wall-clock bound on one outermost call, against runaway code; one
  // watchdog thread serves every call.
  void set_runaway_limit_us(std::uint64_t us) { runaway_us_ = us; }

  // Counting of executed instructions, off unless asked for.
  void set_counting(bool on);
  std::uint64_t instructions() const { return instructions_; }
  void reset_instructions() { instructions_ = 0; }

 private:
  static void on_interrupt(uc_struct* uc, std::uint32_t intno, void* self);
  static bool on_bad_access(uc_struct* uc, int type, std::uint64_t addr, int size, std::int64_t value, void* self);
  static void on_block(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void on_return(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);

  GuestMemory& mem_;
  uc_struct* uc_ = nullptr;
  SvcHandler svc_;
  int depth_ = 0;
  std::vector<void*> contexts_;  // one saved context per nesting level
  std::string pending_fault_;
  std::uint32_t pending_fault_pc_ = 0;
  std::uint64_t runaway_us_ = 5'000'000;
  std::uint64_t instructions_ = 0;
  std::size_t count_hook_ = 0;
  bool counting_ = false;
  std::unique_ptr<RunawayWatchdog> watchdog_;
};

}  // namespace phone
