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
  // The code hook counts now; code translated before carries no call to it.
  phone_.cpu().set_counted_by_instruction(true);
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
  phone_.cpu().set_counted_by_instruction(false);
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
  // A copy that went back had gdb reread the images first; gdb resumes
  // from that stop as from any, and gets the one it waited for.
  if (auto pending = std::exchange(pending_stop_, std::nullopt);
      pending && stub_.attached() && (r == Resume::kContinue || r == Resume::kStep))
    r = stub_.stopped(*pending);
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
  Cpu& cpu = d->phone_.cpu();
  d->on_instruction(static_cast<std::uint32_t>(addr), cpu.instructions());
  cpu.count_instruction();
}

void CpuDebugger::on_instruction(std::uint32_t pc, std::uint64_t n) {
  last_pc_ = pc;
  if (mode_ != Mode::kLive) {
    // A replay stops there as at a breakpoint, and resumes from there.
    if (n >= target_) return reach_target();
    if (mode_ == Mode::kSearch) {
      if (breakpoints_.count(pc)) last_hit_ = Hit{n, "swbreak:;"};
      return;
    }
    if (mode_ == Mode::kReplay) return;
  }
  // A step or a breakpoint stops at the return trap too (a `finish` out of
  // a callback waits there). A step from the trap ends the call: it stops
  // at the program's next instruction, in whichever call comes next.
  if (step_) {
    step_ = false;
    stop_at(n, false, {kSigTrap, ""});
    return;
  }
  if (!breakpoints_.empty() && breakpoints_.count(pc)) {
    stop_at(n, false, {kSigTrap, "swbreak:;"});
    return;
  }
  if (++poll_countdown_ >= kInterruptPollEvery) {
    poll_countdown_ = 0;
    if (stub_.interrupt_requested()) stop_at(n, false, {kSigInt, ""});
  }
}

std::optional<std::string> CpuDebugger::watch_hit(std::uint32_t a, std::uint32_t n, bool write) const {
  for (const Watch& w : watches_) {
    if (a >= w.addr + w.len || w.addr >= a + n) continue;
    if (w.kind == WatchKind::kWrite && !write) continue;
    if (w.kind == WatchKind::kRead && write) continue;
    const char* field = w.kind == WatchKind::kWrite ? "watch:" : w.kind == WatchKind::kRead ? "rwatch:" : "awatch:";
    return field + hex_number(a) + ";";
  }
  return std::nullopt;
}

void CpuDebugger::on_memory(uc_struct*, int type, std::uint64_t addr, int size, std::int64_t, void* self) {
  auto* d = static_cast<CpuDebugger*>(self);
  if (d->watches_.empty() || d->mode_ == Mode::kReplay) return;
  auto hit = d->watch_hit(static_cast<std::uint32_t>(addr), static_cast<std::uint32_t>(size), type == UC_MEM_WRITE);
  if (!hit) return;
  // The instruction under way was counted as it began.
  const std::uint64_t n = d->phone_.cpu().instructions() - 1;
  if (d->mode_ == Mode::kSearch) {
    // Going back, the stop is after the access, and gdb steps back over it.
    d->last_hit_ = Hit{n + 1, *hit};
    return;
  }
  // Before the access, with pc at its instruction: gdb steps over it itself.
  d->stop_at(n, false, {kSigTrap, *hit});
}

void CpuDebugger::on_image(const Program&) {
  // Before the image's first instruction (or, at a release, before another
  // image can take its place): the debugger reads the list again. A copy
  // that runs to its target tells it once there.
  if (mode_ != Mode::kLive) return;
  stop_at(phone_.cpu().instructions(), !phone_.cpu().running(), {kSigTrap, "library:;"});
}

void CpuDebugger::stop_at(std::uint64_t at, bool between_steps, StopReason why) {
  at_ = at;
  at_between_steps_ = between_steps;
  stop(std::move(why));
}

void CpuDebugger::reach_target() {
  if (mode_ == Mode::kSearch) {
    std::string found = last_hit_ ? last_hit_->text() : std::string();
    history_->report(found);
  }
  mode_ = Mode::kLive;
  breakpoints_ = arriving_.breakpoints;
  watches_ = arriving_.watches;
  history_->arrived();
  // gdb awaits the answer to its reverse command. When the images loaded
  // here are not those it knows, a stop that says so comes first: gdb
  // rereads the list there, and its watchpoints' values with it, so only
  // then.
  StopReason arrival{kSigTrap, arriving_.stop};
  if (libraries_xml() != arriving_.libraries) {
    pending_stop_ = std::move(arrival);
    arrival = {kSigTrap, "library:;"};
  }
  stop_at(target_, arriving_.between_steps, std::move(arrival));
}

void CpuDebugger::resume_search(std::uint64_t target, const DebugSession& session) {
  // The debugger is the run's, not this copy's: not one byte to or from it.
  stub_.forget_client();
  waited_ = true;
  mode_ = Mode::kSearch;
  target_ = target;
  breakpoints_ = session.breakpoints;
  watches_ = session.watches;
  last_hit_.reset();
  step_ = false;
  phone_.cpu().set_runaway_limit_us(0);
}

void CpuDebugger::resume_at(std::uint64_t target, const DebugSession& session, int connection) {
  stub_.take_over(connection, session.no_ack);
  waited_ = true;
  mode_ = Mode::kReplay;
  target_ = target;
  arriving_ = session;
  breakpoints_.clear();
  watches_.clear();
  step_ = false;
  phone_.cpu().set_runaway_limit_us(0);
}

void CpuDebugger::run_ending() {
  if (mode_ != Mode::kLive) reach_target();
}

DebugSession CpuDebugger::session() {
  DebugSession s;
  s.breakpoints = breakpoints_;
  s.watches = watches_;
  s.no_ack = stub_.no_ack();
  s.libraries = libraries_xml();
  return s;
}

std::variant<StopReason, std::string> CpuDebugger::reverse(bool step) {
  if (auto pending = std::exchange(pending_stop_, std::nullopt)) return *pending;
  if (!history_) return std::string("this run cannot go back");
  if (auto why = history_->refusal()) return *why;
  const std::uint64_t start = history_->start();
  const StopReason begin{kSigTrap, "replaylog:begin;"};
  // The start is a place between steps: the first instruction after it
  // has its count too, and stands after it.
  const bool at_start = at_ < start || (at_ == start && at_between_steps_);
  DebugSession s = session();
  std::uint64_t target = start;
  if (step) {
    if (at_start) return begin;
    if (at_ > start) {
      target = at_ - 1;
    } else {
      s.stop = begin.detail;
      s.between_steps = true;
    }
  } else {
    if (at_start) return begin;
    auto found = history_->search(at_, s.text());
    if (found.refused) return *found.refused;
    if (auto hit = Hit::parse(found.hit)) {
      target = hit->at;
      s.stop = hit->stop;
    } else {
      s.stop = begin.detail;
      s.between_steps = true;
    }
  }
  return history_->go_back(target, s.text(), stub_.connection());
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
  if (mode_ != Mode::kLive) {
    if (phone_.cpu().instructions() >= target_ && (mode_ == Mode::kSearch || arriving_.between_steps))
      reach_target();
    return;
  }
  if (stub_.attached()) {
    if (stub_.interrupt_requested()) stop_at(phone_.cpu().instructions(), true, {kSigInt, ""});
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
  stop_at(phone_.cpu().instructions(), true, {kSigTrap, ""});
}

void CpuDebugger::on_fault(std::uint32_t pc, int signal) {
  if (!stub_.attached() || mode_ != Mode::kLive) return;
  set_register(15, pc);
  // The faulting instruction was counted as it began, unless it could not
  // even be fetched.
  const std::uint64_t n = phone_.cpu().instructions();
  stop_at(pc == last_pc_ && n > 0 ? n - 1 : n, false, {signal, ""});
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
  // The whole range must be valid; a range that is only partly valid gives no bytes at all.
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
    // on_code compares plain instruction addresses, so the Thumb bit is cleared: 0x101 is kept as
    // 0x100. No program bytes are patched, so memory reads show the code unchanged.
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
    // Removal needs the same kind, address and length as the insertion; without a match nothing
    // changes and the answer is still true.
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
