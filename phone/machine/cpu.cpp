#include "phone/machine/cpu.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "phone/machine/guest_memory.h"
#include "phone/machine/runaway_watchdog.h"
#include "phone/machine/stop_request.h"

namespace phone {

namespace {

constexpr int kMaxDepth = 48;

// The return trap halts the CPU: it is the "wfi" hint, which the engine
// takes as the end of its run, with the pc after it, in any processor mode
// (a program that left a privileged mode still returns). An exit address
// given to the engine instead (`until`, or its list of exits) has its
// translation dropped at the end of every run, so the trap would be
// translated again on every call, into fresh code buffer.
constexpr std::uint32_t kTrapInsn = Cpu::kTrapInstruction;
constexpr std::uint32_t kTrapEnd = layout::kReturnTrap + 4;
// The `until` of every run: an address no code is at, so that dropping its
// translation costs a lookup.
constexpr std::uint64_t kNoExit = 0;

const int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                       UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                       UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                       UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
  return buf;
}

const char* access_name(int type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED: return "read of unmapped memory";
    case UC_MEM_WRITE_UNMAPPED: return "write to unmapped memory";
    case UC_MEM_FETCH_UNMAPPED: return "instruction fetch from unmapped memory";
    case UC_MEM_READ_PROT: return "read of protected memory";
    case UC_MEM_WRITE_PROT: return "write to code or protected memory";
    case UC_MEM_FETCH_PROT: return "instruction fetch from memory that holds no code";
    default: return "bad memory access";
  }
}

}  // namespace

Cpu::Cpu(GuestMemory& mem) : mem_(mem) {
  if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_) != UC_ERR_OK) throw std::runtime_error("cannot start the ARM engine");
  uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926);
  // RAM goes to the engine in parts with their own rights: changing the
  // rights of a range splits the part that holds it, which costs the engine
  // a pass over every page of that part. So the service stubs are code from
  // the start, and an image load splits only the image area; its first
  // megabyte, where the first programs load, is a part of its own.
  struct Part {
    std::uint32_t begin, end, perms;
  };
  constexpr std::uint32_t kFirstImages = layout::kImageBase + 0x100000;
  const Part parts[] = {
      {layout::kStubBase, layout::kStubBase + layout::kStubSize, UC_PROT_READ | UC_PROT_EXEC},
      {layout::kStubBase + layout::kStubSize, layout::kImageBase, UC_PROT_READ | UC_PROT_WRITE},
      {layout::kImageBase, kFirstImages, UC_PROT_READ | UC_PROT_WRITE},
      {kFirstImages, layout::kImageEnd, UC_PROT_READ | UC_PROT_WRITE},
      {layout::kImageEnd, layout::kRamEnd, UC_PROT_READ | UC_PROT_WRITE},
  };
  static_assert(layout::kStubBase == layout::kRamBase);
  for (const Part& part : parts)
    if (uc_mem_map_ptr(uc_, part.begin, part.end - part.begin, part.perms, mem.host_base() + (part.begin - mem.base())) !=
        UC_ERR_OK)
      throw std::runtime_error("cannot map guest RAM");
  uc_hook h;
  uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Cpu::on_interrupt), this, 1, 0);
  uc_hook_add(uc_, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Cpu::on_bad_access), this, 1, 0);
  mem.write<std::uint32_t>(layout::kReturnTrap, kTrapInsn);
  contexts_.resize(kMaxDepth + 1, nullptr);
  watchdog_ = std::make_unique<RunawayWatchdog>([uc = uc_] { uc_emu_stop(uc); });
}

Cpu::~Cpu() {
  watchdog_.reset();
  for (void* c : contexts_)
    if (c) uc_context_free(static_cast<uc_context*>(c));
  if (uc_) uc_close(uc_);
}

std::uint32_t Cpu::reg(int index) const {
  std::uint32_t v = 0;
  uc_reg_read(uc_, kRegs[index], &v);
  return v;
}

void Cpu::set_reg(int index, std::uint32_t value) { uc_reg_write(uc_, kRegs[index], &value); }

bool Cpu::thumb() const {
  std::uint32_t cpsr = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
  return (cpsr & 0x20) != 0;
}

std::uint32_t Cpu::cpsr() const {
  std::uint32_t v = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &v);
  return v;
}

void Cpu::set_cpsr(std::uint32_t value) { uc_reg_write(uc_, UC_ARM_REG_CPSR, &value); }

void Cpu::abort_current(std::string why) {
  if (pending_fault_.empty()) {
    pending_fault_ = std::move(why);
    pending_fault_pc_ = pc();
  }
  uc_emu_stop(uc_);
}

void Cpu::set_accessible(std::uint32_t addr, std::uint32_t len, bool accessible) {
  std::uint32_t start = addr & ~(layout::kPageSize - 1);
  std::uint32_t end = (addr + len + layout::kPageSize - 1) & ~(layout::kPageSize - 1);
  uc_mem_protect(uc_, start, end - start, accessible ? UC_PROT_READ | UC_PROT_WRITE : UC_PROT_NONE);
}

void Cpu::protect(std::uint32_t addr, std::uint32_t len, Access access) {
  std::uint32_t start = addr & ~(layout::kPageSize - 1);
  std::uint64_t end = (std::uint64_t(addr) + len + layout::kPageSize - 1) & ~std::uint64_t(layout::kPageSize - 1);
  std::uint32_t perms = access == Access::kNone         ? UC_PROT_NONE
                        : access == Access::kReadWrite   ? UC_PROT_READ | UC_PROT_WRITE
                        : access == Access::kReadExecute ? UC_PROT_READ | UC_PROT_EXEC
                                                         : UC_PROT_ALL;
  if (end > start) uc_mem_protect(uc_, start, end - start, perms);
  // Translated code of pages that lost execute must not run on.
  uc_ctl_remove_cache(uc_, start, end);
}

// The engine resets its whole code buffer on a flush, touching every page
// of it: only worth it when something was translated since the last one.
void Cpu::flush_translations() {
  if (!translated_) return;
  uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
  translated_ = false;
}

void Cpu::watch_memory(std::uint32_t lo, std::uint32_t hi, AccessCheck check) {
  if (watch_) uc_hook_del(uc_, watch_hook_);
  watch_ = std::move(check);
  if (watch_) {
    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Cpu::on_watched_access), this,
                lo, hi);
    watch_hook_ = h;
  }
  flush_translations();
}

void Cpu::on_watched_access(uc_struct*, int type, std::uint64_t addr, int size, std::int64_t, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  if (!cpu->watch_ || !cpu->pending_fault_.empty()) return;
  if (auto why = cpu->watch_(static_cast<std::uint32_t>(addr), size, type == UC_MEM_WRITE)) {
    cpu->abort_current(*why);
    cpu->pending_access_ = type == UC_MEM_WRITE ? "write" : "read";
    cpu->pending_address_ = static_cast<std::uint32_t>(addr);
  }
}

void Cpu::forget_code(std::uint32_t addr, std::uint32_t len) {
  uc_ctl_remove_cache(uc_, addr, static_cast<std::uint64_t>(addr) + len);
}

void Cpu::set_counting(bool on) {
  if (on == counting_) return;
  counting_ = on;
  if (on) {
    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::on_block), this, 1, 0);
    count_hook_ = h;
  } else {
    uc_hook_del(uc_, count_hook_);
  }
  // Code translated before the switch would keep its old hooks: drop it.
  flush_translations();
}

void Cpu::set_store_counting(bool on) {
  if (on == counting_stores_) return;
  counting_stores_ = on;
  if (on) {
    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Cpu::on_store), this, layout::kRamBase,
                layout::kRamEnd - 1);
    store_hook_ = h;
  } else {
    uc_hook_del(uc_, store_hook_);
  }
  flush_translations();
}

void Cpu::on_store(uc_struct*, int, std::uint64_t, int, std::int64_t, void* self) { ++static_cast<Cpu*>(self)->stores_; }

void Cpu::watch_blocks(std::function<void(std::uint32_t)> fn) {
  if (block_watch_) uc_hook_del(uc_, block_hook_);
  block_watch_ = std::move(fn);
  if (block_watch_) {
    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::on_watched_block), this, 1, 0);
    block_hook_ = h;
  }
  flush_translations();
}

void Cpu::on_watched_block(uc_struct*, std::uint64_t addr, std::uint32_t, void* self) {
  if (addr == layout::kReturnTrap) return;  // the phone's, not the program's
  static_cast<Cpu*>(self)->block_watch_(static_cast<std::uint32_t>(addr));
}

bool Cpu::is_trap_instruction() const {
  // The encodings the compiler gives a failed check (udf #0, Thumb udf #255).
  constexpr std::uint32_t kArmTrap = 0xE7F000F0;
  constexpr std::uint16_t kThumbTrap = 0xDEFF;
  std::uint32_t at = pc();
  if (!checked_code_ || !checked_code_(at)) return false;
  try {
    return thumb() ? mem_.read<std::uint16_t>(at) == kThumbTrap : mem_.read<std::uint32_t>(at) == kArmTrap;
  } catch (const GuestFault&) {
    return false;
  }
}

void Cpu::on_block(uc_struct*, std::uint64_t addr, std::uint32_t size, void* self) {
  // The trap's block is entered but never run: the call has returned.
  if (addr == layout::kReturnTrap) return;
  auto* cpu = static_cast<Cpu*>(self);
  cpu->instructions_ += cpu->thumb() ? size / 2 : size / 4;
}

void Cpu::on_interrupt(uc_struct*, std::uint32_t intno, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  if (intno == 1 && cpu->is_trap_instruction()) {
    cpu->pending_trap_ = true;
    cpu->abort_current("undefined behaviour");
    return;
  }
  if (intno != 2) {  // 2 is the software interrupt; anything else is a fault
    const char* what = intno == 1 ? "undefined instruction" : intno == 3 ? "prefetch abort"
                     : intno == 4 ? "data abort" : "unexpected exception";
    if (cpu->fault_observer_) cpu->fault_observer_(cpu->pc(), intno == 1 ? 4 : 11);
    cpu->abort_current(what);
    return;
  }
  ++cpu->service_traps_;
  std::uint32_t pc = 0, cpsr = 0;
  {
    ServiceRegisters& r = cpu->service_regs_;
    int ids[7] = {UC_ARM_REG_PC, UC_ARM_REG_CPSR, UC_ARM_REG_R0, UC_ARM_REG_R1,
                  UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_SP};
    void* values[7] = {&pc, &cpsr, &r.r[0], &r.r[1], &r.r[2], &r.r[3], &r.sp};
    uc_reg_read_batch(cpu->uc_, ids, values, 7);
  }
  std::uint32_t number;
  try {
    if ((cpsr & 0x20) != 0) {
      number = cpu->mem_.read<std::uint16_t>(pc - 2) & 0xFF;
    } else {
      number = cpu->mem_.read<std::uint32_t>(pc - 4) & 0x00FFFFFF;
    }
  } catch (const GuestFault&) {
    cpu->abort_current("software interrupt outside RAM");
    return;
  }
  if (cpu->svc_) cpu->svc_(number);
  // A stop request that ended a call this service made must end this run too.
  if (stop_requested()) uc_emu_stop(cpu->uc_);
}

bool Cpu::on_bad_access(uc_struct*, int type, std::uint64_t addr, int, std::int64_t, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  if (cpu->fault_observer_ && cpu->pending_fault_.empty()) cpu->fault_observer_(cpu->pc(), 11);
  if (cpu->pending_fault_.empty()) {
    cpu->pending_fault_ = std::string(access_name(type)) + " at " + hex(addr);
    cpu->pending_access_ = type == UC_MEM_READ_UNMAPPED || type == UC_MEM_READ_PROT     ? "read"
                           : type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "write"
                           : type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? "fetch"
                                                                                         : nullptr;
    cpu->pending_address_ = static_cast<std::uint32_t>(addr);
    cpu->pending_fault_pc_ = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT
                                 ? static_cast<std::uint32_t>(addr) : cpu->pc();
  }
  return false;
}

CallOutcome Cpu::call(std::uint32_t fn, std::span<const std::uint32_t> args, std::uint32_t stack_top) {
  CallOutcome out;
  if (stop_requested()) {
    out.ok = false;
    out.stopped = true;
    out.fault = "stopped";
    out.fault_pc = fn;
    return out;
  }
  if (depth_ >= kMaxDepth) {
    out.ok = false;
    out.fault = "program callbacks nested too deeply";
    out.fault_pc = fn;
    return out;
  }
  int level = depth_;
  if (!contexts_[level]) {
    uc_context* ctx = nullptr;
    uc_context_alloc(uc_, &ctx);
    contexts_[level] = ctx;
  }
  auto* ctx = static_cast<uc_context*>(contexts_[level]);
  bool outermost = depth_ == 0;
  if (!outermost) uc_context_save(uc_, ctx);

  std::uint32_t sp = outermost ? stack_top : reg(13);
  sp &= ~7u;
  std::size_t stacked = args.size() > 4 ? args.size() - 4 : 0;
  sp -= static_cast<std::uint32_t>(((stacked * 4) + 7) & ~std::size_t{7});
  try {
    for (std::size_t i = 0; i < stacked; ++i) mem_.write<std::uint32_t>(sp + 4 * std::uint32_t(i), args[4 + i]);
  } catch (const GuestFault&) {
    if (!outermost) uc_context_restore(uc_, ctx);
    out.ok = false;
    out.fault = "stack overflow";
    out.fault_pc = fn;
    return out;
  }
  {
    std::uint32_t values[6] = {0, 0, 0, 0, sp, layout::kReturnTrap};
    for (std::size_t i = 0; i < 4 && i < args.size(); ++i) values[i] = args[i];
    int ids[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_SP, UC_ARM_REG_LR};
    void* const pointers[6] = {&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]};
    uc_reg_write_batch(uc_, ids, pointers, 6);
  }
  // Start in ARM state; bit 0 of the address selects Thumb.
  std::uint32_t cpsr = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
  cpsr &= ~0x20u;
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);

  ++depth_;
  std::string saved_fault = std::move(pending_fault_);
  pending_fault_.clear();
  bool saved_trap = std::exchange(pending_trap_, false);
  const char* saved_access = std::exchange(pending_access_, nullptr);
  // No bound at all is 0 (a debugger holds the program as long as it
  // likes); the watchdog is armed all the same, for a stop request.
  if (outermost) watchdog_->arm(std::chrono::microseconds(runaway_us_));
  translated_ = true;
  uc_err err = uc_emu_start(uc_, fn, kNoExit, 0, 0);
  if (outermost) watchdog_->disarm();
  --depth_;

  std::uint32_t end_pc = pc();
  if (stop_requested()) {
    out.ok = false;
    out.stopped = true;
    out.fault = "stopped";
    out.fault_pc = end_pc;
  } else if (!pending_fault_.empty()) {
    out.ok = false;
    out.fault = pending_fault_;
    out.fault_pc = pending_fault_pc_;
    out.ub_trap = pending_trap_;
    out.access = pending_access_;
    out.fault_address = pending_address_;
  } else if (err == UC_ERR_INSN_INVALID && is_trap_instruction()) {
    out.ok = false;
    out.fault = "undefined behaviour";
    out.fault_pc = end_pc;
    out.ub_trap = true;
  } else if (err != UC_ERR_OK) {
    out.ok = false;
    // The engine ends on an instruction it cannot decode without raising
    // the exception; it is the same fault.
    out.fault = err == UC_ERR_INSN_INVALID ? "undefined instruction" : uc_strerror(err);
    out.fault_pc = end_pc;
  } else if (end_pc != kTrapEnd) {
    out.ok = false;
    out.fault = outermost ? "runaway code: the callback did not return in time" : "the callback did not return";
    out.fault_pc = end_pc;
  } else if (reg(13) != sp) {
    out.ok = false;
    out.fault = "the callback returned with a different stack pointer";
    out.fault_pc = fn;
  }
  out.r0 = reg(0);
  pending_fault_ = std::move(saved_fault);
  pending_trap_ = saved_trap;
  pending_access_ = saved_access;
  if (!outermost) uc_context_restore(uc_, ctx);
  return out;
}

}  // namespace phone
