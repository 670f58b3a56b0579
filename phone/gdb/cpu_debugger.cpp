#include "phone/gdb/cpu_debugger.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <tuple>

#include "phone/phone.h"

namespace phone::gdb {

namespace {

// Instructions between two looks at the socket for a Ctrl-C.
constexpr std::uint32_t kInterruptPollEvery = 1u << 16;

std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

CpuDebugger::CpuDebugger(Phone& phone, GdbStub& stub) : phone_(phone), stub_(stub) {
  uc_struct* uc = phone_.cpu().engine();
  uc_hook h;
  uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&CpuDebugger::on_code), this, 1, 0);
  hooks_.push_back(h);
  uc_hook_add(uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&CpuDebugger::on_memory), this,
              1, 0);
  hooks_.push_back(h);
  // Code translated before now carries no call to the new hooks.
  uc_ctl(uc, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
  // Time at a breakpoint is the person's, not the program's.
  runaway_us_ = phone_.cpu().runaway_limit_us();
  phone_.cpu().set_runaway_limit_us(0);
  stub_.set_target(this);
}

CpuDebugger::~CpuDebugger() {
  uc_struct* uc = phone_.cpu().engine();
  for (auto h : hooks_) uc_hook_del(uc, h);
  uc_ctl(uc, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
  stub_.set_target(nullptr);
}

void CpuDebugger::stop(StopReason why) {
  if (in_stop_ || killed_) return;
  if (!stub_.attached()) {
    // A debugger that went away is not waited for again.
    if (waited_) return let_go();
    waited_ = true;
    std::fprintf(stderr, "qmphone: waiting for gdb at %s:%u\n", stub_.host().c_str(), unsigned(stub_.port()));
    if (!stub_.accept_client()) return let_go();
  }
  in_stop_ = true;
  if (report_loads()) why.detail += "library:;";
  Resume r = stub_.stopped(why);
  in_stop_ = false;
  switch (r) {
    case Resume::kStep:
      step_ = true;
      break;
    case Resume::kContinue:
      break;
    case Resume::kDetach:
      break;
    case Resume::kKill:
      killed_ = true;
      // Between the phone's steps no call is there to end.
      if (phone_.cpu().running()) phone_.cpu().abort_current(kKilledByDebugger);
      break;
  }
  if (!stub_.attached()) let_go();
}

void CpuDebugger::let_go() {
  breakpoints_.clear();
  watches_.clear();
  step_ = false;
  phone_.cpu().set_runaway_limit_us(runaway_us_);
}

void CpuDebugger::on_code(uc_struct*, std::uint64_t addr, std::uint32_t, void* self) {
  auto* d = static_cast<CpuDebugger*>(self);
  auto pc = static_cast<std::uint32_t>(addr);
  // The return trap is the phone's, not the program's: a step goes on to
  // the program's next instruction, in whichever call comes next.
  if (pc == layout::kReturnTrap) return;
  if (d->step_) {
    d->step_ = false;
    d->stop({kSigTrap, ""});
    return;
  }
  if (!d->breakpoints_.empty() && d->breakpoints_.count(pc)) {
    d->stop({kSigTrap, "swbreak:;"});
    return;
  }
  if (++d->poll_countdown_ >= kInterruptPollEvery) {
    d->poll_countdown_ = 0;
    if (d->stub_.interrupt_requested()) d->stop({kSigInt, ""});
  }
}

void CpuDebugger::on_memory(uc_struct*, int type, std::uint64_t addr, int size, std::int64_t, void* self) {
  auto* d = static_cast<CpuDebugger*>(self);
  if (d->watches_.empty()) return;
  auto a = static_cast<std::uint32_t>(addr);
  auto n = static_cast<std::uint32_t>(size);
  bool write = type == UC_MEM_WRITE;
  for (const Watch& w : d->watches_) {
    if (a >= w.addr + w.len || w.addr >= a + n) continue;
    if (w.kind == WatchKind::kWrite && !write) continue;
    if (w.kind == WatchKind::kRead && write) continue;
    // Before the access, with pc at its instruction: gdb steps over it itself.
    const char* field = w.kind == WatchKind::kWrite ? "watch:" : w.kind == WatchKind::kRead ? "rwatch:" : "awatch:";
    d->stop({kSigTrap, field + hex_number(a) + ";"});
    return;
  }
}

bool CpuDebugger::report_loads() {
  std::size_t seen = 0;
  bool any = false;
  for (auto it = phone_.programs().begin(); it != phone_.programs().end(); ++it, ++seen) {
    if (seen < programs_reported_) continue;
    const Program& p = **it;
    if (auto host = phone_.programs().resolve_path(p.guest_path))
      std::fprintf(stderr, "qmphone: gdb: symbols of %s: add-symbol-file %s -o 0x%x\n", p.name.c_str(),
                   host->c_str(), p.base);
    any = true;
  }
  programs_reported_ = seen;
  return any;
}

std::optional<std::uint32_t> CpuDebugger::first_image_base() {
  auto it = phone_.programs().begin();
  if (it == phone_.programs().end()) return std::nullopt;
  return (*it)->base;
}

void CpuDebugger::between_steps() {
  report_loads();
  if (stub_.attached() && stub_.interrupt_requested()) stop({kSigInt, ""});
  if (waited_ && !stub_.attached()) let_go();
}

void CpuDebugger::on_fault(std::uint32_t pc, int signal) {
  if (!stub_.attached()) return;
  set_register(15, pc);
  stop({signal, ""});
}

std::array<std::uint32_t, kRegisterCount> CpuDebugger::registers() {
  std::array<std::uint32_t, kRegisterCount> r{};
  Cpu& cpu = phone_.cpu();
  for (int i = 0; i < 16; ++i) r[static_cast<std::size_t>(i)] = cpu.reg(i);
  r[kCpsrIndex] = cpu.cpsr();
  return r;
}

void CpuDebugger::set_register(int index, std::uint32_t value) {
  if (index < 16) {
    phone_.cpu().set_reg(index, value);
  } else if (index == kCpsrIndex) {
    phone_.cpu().set_cpsr(value);
  }
}

std::optional<std::string> CpuDebugger::read_memory(std::uint32_t addr, std::uint32_t len) {
  GuestMemory& mem = phone_.memory();
  if (!mem.valid(addr, len)) return std::nullopt;
  std::string out(len, '\0');
  mem.read_bytes(addr, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  return out;
}

bool CpuDebugger::write_memory(std::uint32_t addr, std::string_view bytes) {
  GuestMemory& mem = phone_.memory();
  auto len = static_cast<std::uint32_t>(bytes.size());
  if (!mem.valid(addr, len)) return false;
  mem.write_bytes(addr, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  // Code the engine translated from these bytes is stale now.
  uc_ctl_remove_cache(phone_.cpu().engine(), addr, addr + len);
  return true;
}

bool CpuDebugger::set_breakpoint(std::uint32_t addr, bool on) {
  if (on) {
    breakpoints_.insert(addr & ~1u);
  } else {
    breakpoints_.erase(addr & ~1u);
  }
  return true;
}

bool CpuDebugger::set_watchpoint(WatchKind kind, std::uint32_t addr, std::uint32_t len, bool on) {
  if (len == 0 || len > 64) return false;
  if (on) {
    watches_.insert({kind, addr, len});
  } else {
    watches_.erase({kind, addr, len});
  }
  return true;
}

std::string CpuDebugger::libraries_xml() {
  std::string xml = "<library-list>";
  for (auto it = phone_.programs().begin(); it != phone_.programs().end(); ++it) {
    const Program& p = **it;
    if (!p.live) continue;
    auto host = phone_.programs().resolve_path(p.guest_path);
    if (!host) continue;
    xml += "<library name=\"" + xml_escape(host->string()) + "\"><segment address=\"0x" + hex_number(p.base) +
           "\"/></library>";
  }
  return xml + "</library-list>";
}

}  // namespace phone::gdb
