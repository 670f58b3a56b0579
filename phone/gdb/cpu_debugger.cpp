#include "phone/gdb/cpu_debugger.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <tuple>
#include <utility>

#include "phone/gdb/phone_frame_elf.h"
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

CpuDebugger::CpuDebugger(Phone& phone, GdbStub& stub, ImageFiles files)
    : phone_(phone), stub_(stub), files_(std::move(files)) {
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
  phone_.programs().set_image_observer([this](const Program& p, bool) { on_image(p); });
}

CpuDebugger::~CpuDebugger() {
  uc_struct* uc = phone_.cpu().engine();
  for (auto h : hooks_) uc_hook_del(uc, h);
  uc_ctl(uc, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
  stub_.set_target(nullptr);
  phone_.programs().set_image_observer(nullptr);
}

void CpuDebugger::stop(StopReason why) {
  if (in_stop_ || killed_) return;
  if (!stub_.attached()) {
    // A debugger that went away is not waited for again.
    if (waited_) return let_go();
    waited_ = true;
    std::fprintf(stderr, "qmphone: waiting for gdb at %s:%u\n", stub_.host().c_str(), unsigned(stub_.port()));
    if (!stub_.accept_client()) return let_go();
    connected_ = true;
  }
  in_stop_ = true;
  Resume r = stub_.stopped(why);
  // gdb reads the images' symbols at a library stop, but not at the stop
  // it connects to: its first resume stops again at once, for that.
  if (std::exchange(connected_, false) && stub_.attached() && (r == Resume::kContinue || r == Resume::kStep))
    r = stub_.stopped({kSigTrap, "library:;"});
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
  // A step or a breakpoint stops at the return trap too (a `finish` out of
  // a callback waits there). A step from the trap ends the call: it stops
  // at the program's next instruction, in whichever call comes next.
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

void CpuDebugger::on_image(const Program&) {
  // Before the image's first instruction (or, at a release, before another
  // image can take its place): the debugger reads the list again.
  stop({kSigTrap, "library:;"});
}

std::optional<std::filesystem::path> CpuDebugger::host_file(const Program& p) {
  std::filesystem::path file;
  if (auto own = files_.by_guest_path.find(p.guest_path); own != files_.by_guest_path.end()) {
    file = own->second;
  } else if (auto on_drive = phone_.programs().resolve_path(p.guest_path)) {
    file = *on_drive;
  } else {
    return std::nullopt;
  }
  // The debugger's working directory is not the runner's.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  return ec ? file : absolute;
}

std::optional<std::uint32_t> CpuDebugger::first_image_base() {
  auto it = phone_.programs().begin();
  if (it == phone_.programs().end()) return std::nullopt;
  return (*it)->base;
}

void CpuDebugger::between_steps() {
  if (stub_.attached()) {
    if (stub_.interrupt_requested()) stop({kSigInt, ""});
    return;
  }
  // A debugger that left (its connection went while the phone ran) lets
  // the run go on as without one; it is not waited for, but the next one is
  // taken here, and halts the phone as the first did.
  if (!waited_ || killed_) return;
  let_go();
  if (!stub_.accept_waiting()) return;
  connected_ = true;
  phone_.cpu().set_runaway_limit_us(0);
  stop({kSigTrap, ""});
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
  // No program code runs: the phone holds the CPU at its trap, as after a
  // return, and the registers the last call left are nobody's frame.
  if (!cpu.running()) {
    r[15] = layout::kReturnTrap;
    r[14] = layout::kReturnTrap;
  }
  return r;
}

void CpuDebugger::set_register(int index, std::uint32_t value) {
  // Where the idle phone stands is not the debugger's to move.
  if (index == 15 && !phone_.cpu().running()) return;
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
  auto entry = [](const std::filesystem::path& file, std::uint32_t base) {
    return "<library name=\"" + xml_escape(file.string()) + "\"><segment address=\"0x" + hex_number(base) +
           "\"/></library>";
  };
  std::string xml = "<library-list>";
  if (!files_.phone_frame.empty()) xml += entry(files_.phone_frame, phone_frame_start(layout::kReturnTrap));
  for (auto it = phone_.programs().begin(); it != phone_.programs().end(); ++it) {
    const Program& p = **it;
    if (!p.live) continue;
    if (auto host = host_file(p)) xml += entry(*host, p.base);
  }
  return xml + "</library-list>";
}

}  // namespace phone::gdb
