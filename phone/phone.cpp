#include "phone/phone.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>

#include "phone/apps/browser.h"
#include "phone/apps/ipc_receiver.h"
#include "phone/apps/settings_editor.h"
#include "phone/lib/text/cp1251.h"
#include "phone/lib/text/hex.h"
#include "phone/gui/gui.h"
#include "phone/media/media.h"
#include "phone/data_connection/data_connection.h"
#include "phone/services/service_table.h"
#include "phone/lib/vfs/drives.h"
#include "phone/lib/vfs/file_table.h"

namespace phone {

namespace {
constexpr std::uint32_t kSvcInsn = 0xEF000000;
constexpr std::uint32_t kBxLr = 0xE12FFF1E;

}  // namespace

Phone::Phone(std::filesystem::path root)
    : root_(std::move(root)),
      heap_(mem_, layout::kHeapBase, layout::kHeapEnd),
      cpu_(mem_),
      dispatch_(*this),
      machines_(*this),
      programs_(*this),
      texts_(mem_, heap_) {
  log_.set_clock(clock_.source());
  // Each service has a stub "svc #n; bx lr", so the table entry of a
  // service (number + 0x8000) is an address program code can call or jump to.
  for (std::uint32_t n = 0; n < kStubCount; ++n) {
    mem_.write<std::uint32_t>(layout::kStubBase + n * 8, kSvcInsn | n);
    mem_.write<std::uint32_t>(layout::kStubBase + n * 8 + 4, kBxLr);
  }
  cpu_.set_svc_handler([this](std::uint32_t n) { dispatch_.service(n); });
  cpu_.set_checked_code([this](std::uint32_t pc) {
    const Program* p = programs_.at(pc);
    return p && p->checked;
  });
  dispatch_.boot();
  machines_.boot();
  drives_ = std::make_unique<vfs::Drives>(root_);
  files_ = std::make_unique<vfs::FileTable>(*drives_);
  programs_.set_path_resolver([this](std::string_view p) { return drives_->resolve(p); });
  programs_.add_unload_hook([this](Program& p) {
    if (int n = files_->close_all(p.id)) fault_at("left " + std::to_string(n) + " files open at unload", 0, p.id);
  });
  gui_ = std::make_unique<Gui>(*this);
  media_ = std::make_unique<Media>(*this);
  network_ = std::make_unique<Network>(*this);
  settings_editor_ = std::make_unique<SettingsEditor>(*this);
  browser_ = std::make_unique<Browser>(*this);
  ipc_receiver_ = std::make_unique<IpcReceiver>(*this);
}

Phone::~Phone() {
  // The phone's own programs go first: they may still hold guest records.
  ipc_receiver_.reset();
  browser_.reset();
  settings_editor_.reset();
  network_.reset();
  media_.reset();
  gui_.reset();
}

std::uint32_t Phone::stub_address(std::uint32_t service) const {
  return service < kStubCount ? layout::kStubBase + service * 8 : 0;
}

void Phone::post_message(std::int16_t code, std::uint32_t submess, std::uint32_t data0, std::uint32_t data1) {
  Message m{};
  m.code = code;
  m.submess = submess;
  m.data0 = data0;
  m.data1 = data1;
  dispatch_.post_message(m);
}

std::optional<std::uint32_t> Phone::call_symbol(Program& p, const std::string& symbol,
                                                std::initializer_list<std::uint32_t> args) {
  auto addr = p.address_of(symbol);
  if (!addr) return std::nullopt;
  return call(*addr, args, symbol);
}

// ------------------------------------------------------------------ faults

void Phone::fault(std::string what) {
  std::uint32_t pc = cpu_.running() ? cpu_.pc() : 0;
  fault_at(std::move(what), pc, current_owner());
}

void Phone::fault_at(std::string what, std::uint32_t pc, int owner) { fault_at(std::move(what), pc, owner, {}, 0); }

void Phone::fault_at(std::string what, std::uint32_t pc, int owner, std::string_view access, std::uint32_t address) {
  Fault f;
  f.calls = dispatch_.services_in_progress();
  f.access = std::string(access);
  f.address = access.empty() ? 0 : address;
  f.tick = now();
  Program* p = programs_.at(pc);
  if (!p) p = programs_.by_id(owner);
  f.program = p ? p->name : "";
  if (const char* service = dispatch_.current_service()) f.service = service;
  f.pc = pc;
  if (Program* at = programs_.at(pc)) f.location = at->symbols.describe(pc - at->base);
  f.what = std::move(what);
  log_.add_fault(std::move(f));
}

std::string Phone::describe_address(std::uint32_t addr) {
  if (addr == 0) return "null";
  for (const auto& p : programs_) {
    if (p->contains(addr)) {
      std::string sym = p->symbols.describe(addr - p->base);
      return p->name + (p->live ? "" : " (released)") + ":" + (sym.empty() ? hex32(addr) : sym);
    }
  }
  if (addr >= layout::kStubBase && addr < layout::kStubBase + kStubCount * 8) {
    if (const ServiceInfo* s = find_service((addr - layout::kStubBase) / 8)) return std::string("firmware:") + s->name;
  }
  return hex32(addr);
}

// ------------------------------------------------------------------- time

void Phone::tell_time() {
  if (now() == told_tick_) return;
  const auto ended = told_tick_;
  told_tick_ = now();
  for (auto& hook : tick_end_hooks_) hook(ended);
  for (auto& hook : time_hooks_) hook(told_tick_);
}

bool Phone::step(std::uint64_t limit) {
  tell_time();
  if (dispatch_.run_queued()) return true;
  if (auto t = clock_.take_due()) {
    call(t->callback, {t->record}, "a timer callback", Task::kUi);
    dispatch_.drain_worker();
    return true;
  }
  if (take_outside_events()) {
    quiet_since_ = Clock::WallClock::now();
    patience_spent_ = false;
    return true;
  }
  bool owed = std::any_of(sources_.begin(), sources_.end(), [](const EventSource* s) { return s->owes(); });
  bool peer_quiet = local_peer_ && local_peer_->settled();
  if (!owed) patience_spent_ = false;
  if (!owed || peer_quiet || patience_spent_) return jump_or_pace(limit);
  // Bytes are owed from outside: time waits for them.
  auto wall = Clock::WallClock::now();
  if (!waiting_outside_) {
    waiting_outside_ = true;
    quiet_since_ = wall;
    if (!clock_.paced()) clock_.anchor_to_wall(wall);
  }
  if (wall - quiet_since_ >= patience_) {
    patience_spent_ = true;
    return jump_or_pace(limit);
  }
  auto next = clock_.next_expiry_by(limit);
  std::uint64_t target = next ? *next : limit;
  auto until = quiet_since_ + patience_;
  // An outside peer's time is the wall clock's; the local peer, unsettled,
  // is working in this thread's time and the clock stands still for it.
  bool follow = !local_peer_ || clock_.paced();
  if (!follow) {
    wait_outside(until);
    return true;
  }
  if (target <= now()) return false;  // the run ends here; the bytes are taken in the next
  wait_outside(std::min(until, clock_.wall_time_of(target)));
  clock_.follow_wall(target);
  return true;
}

bool Phone::take_outside_events() {
  pollfds_.clear();
  pollfd_ends_.clear();
  for (EventSource* s : sources_) {
    s->append_pollfds(pollfds_);
    pollfd_ends_.push_back(pollfds_.size());
  }
  std::size_t peer_from = pollfds_.size();
  if (local_peer_) local_peer_->append_pollfds(pollfds_);
  // No descriptor, no syscall; due events are taken all the same. Nor when
  // the programs' sockets wait on nothing and the peer holds no connection:
  // that poll could only say so.
  bool worth_polling = peer_from > 0 || (local_peer_ && !local_peer_->idle());
  if (!worth_polling || ::poll(pollfds_.data(), pollfds_.size(), 0) <= 0)
    for (auto& f : pollfds_) f.revents = 0;
  bool any = false;
  if (local_peer_) {
    std::span<const pollfd> peers(pollfds_.data() + peer_from, pollfds_.size() - peer_from);
    bool ready = std::any_of(peers.begin(), peers.end(), [](const pollfd& f) { return f.revents != 0; });
    if (ready) any = local_peer_->pump(peers) || any;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    std::span<const pollfd> mine(pollfds_.data() + from, pollfd_ends_[i] - from);
    any = sources_[i]->take(mine) || any;
    from = pollfd_ends_[i];
  }
  return any;
}

void Phone::wait_outside(Clock::WallClock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::WallClock::now());
  if (left.count() <= 0) return;
  // The descriptors of the last take, still current: nothing ran since.
  for (auto& f : pollfds_) f.revents = 0;
  if (pollfds_.empty()) {
    std::this_thread::sleep_until(until);
  } else {
    ::poll(pollfds_.data(), pollfds_.size(), static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
  }
}

bool Phone::jump_or_pace(std::uint64_t limit) {
  auto next = clock_.next_expiry_by(limit);
  std::uint64_t target = next ? *next : limit;
  if (!clock_.paced()) {
    clock_.drop_anchor();
    waiting_outside_ = false;
    if (!next) return false;
    clock_.advance_to(*next);
    return true;
  }
  if (target <= now()) return false;
  // Paced: sleep in one poll until the next event or the target's wall time.
  wait_outside(clock_.wall_time_of(target));
  clock_.follow_wall(target);
  return true;
}

void Phone::settle() {
  while (step(now())) {
  }
}

void Phone::begin_run() {
  // A wait for outside bytes starts its wall-clock anchor afresh in each run.
  waiting_outside_ = false;
  if (clock_.paced()) clock_.anchor_to_wall();
}

void Phone::run_for(std::uint64_t ticks) {
  std::uint64_t limit = now() + ticks;
  begin_run();
  while (step(limit)) {
  }
  clock_.advance_to(limit);
  tell_time();
}

bool Phone::run_until(const std::function<bool()>& done, std::uint64_t max_ticks) {
  std::uint64_t limit = now() + max_ticks;
  begin_run();
  while (!done()) {
    if (!step(limit)) {
      if (now() >= limit) break;
      clock_.advance_to(limit);
    }
  }
  tell_time();
  return done();
}

// ------------------------------------------------------------ file kinds

void Phone::register_file_handler(std::string extension, FileHandler handler) {
  file_handlers_[std::move(extension)] = std::move(handler);
}

bool Phone::execute_file(const std::string& guest_path) {
  auto dot = guest_path.rfind('.');
  auto slash = guest_path.rfind('\\');
  std::string ext;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    for (char c : guest_path.substr(dot)) ext += static_cast<char>(cp1251_fold(static_cast<std::uint8_t>(c)) | 0x20);
  }
  auto it = file_handlers_.find(ext);
  if (it == file_handlers_.end()) {
    log_.add("file", "no handler for \"" + cp1251_to_utf8(guest_path) + "\"");
    return false;
  }
  return it->second(*this, guest_path);
}

}  // namespace phone
