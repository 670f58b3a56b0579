#include "phone/phone.h"

#include <cstdio>
#include <thread>

#include "phone/apps/browser.h"
#include "phone/apps/ipc_receiver.h"
#include "phone/apps/settings_editor.h"
#include "phone/lib/text/cp1251.h"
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

std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}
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
  mem_.write<std::uint32_t>(layout::kReturnTrap, kBxLr);
  cpu_.set_svc_handler([this](std::uint32_t n) { dispatch_.service(n); });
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

void Phone::fault_at(std::string what, std::uint32_t pc, int owner) {
  Fault f;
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

bool Phone::step(std::uint64_t limit) {
  if (dispatch_.run_queued()) return true;
  if (auto t = clock_.take_due()) {
    call(t->callback, {t->record}, "a timer callback", Task::kUi);
    dispatch_.drain_worker();
    return true;
  }
  for (auto& poller : pollers_) {
    if (poller(std::chrono::milliseconds(0))) return true;
  }
  bool waiting = false;
  for (auto& busy : busy_checks_) waiting = waiting || busy();
  if (waiting) {
    for (auto& poller : pollers_) {
      if (poller(network_wait_)) return true;
    }
  }
  auto next = clock_.next_expiry_by(limit);
  std::uint64_t target = next ? *next : limit;
  if (clock_.paced() && target > now()) {
    // Ticks follow the wall clock: wait for the next expiry while still
    // taking the network's events as they come.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall_time_of(target) -
                                                                      Clock::WallClock::now());
    if (left.count() > 0) {
      auto slice = std::min(left, std::chrono::milliseconds(20));
      bool any = false;
      for (auto& poller : pollers_) any = poller(slice) || any;
      if (pollers_.empty()) std::this_thread::sleep_for(slice);
      clock_.follow_wall(target);
      return true;
    }
  }
  if (next) {
    clock_.advance_to(*next);
    return true;
  }
  return false;
}

void Phone::settle() {
  while (step(now())) {
  }
}

void Phone::run_for(std::uint64_t ticks) {
  std::uint64_t limit = now() + ticks;
  if (clock_.paced()) clock_.anchor_to_wall();
  while (step(limit)) {
  }
  clock_.advance_to(limit);
}

bool Phone::run_until(const std::function<bool()>& done, std::uint64_t max_ticks) {
  std::uint64_t limit = now() + max_ticks;
  if (clock_.paced()) clock_.anchor_to_wall();
  while (!done()) {
    if (!step(limit)) {
      if (now() >= limit) break;
      clock_.advance_to(limit);
    }
  }
  return done();
}

void Phone::add_poller(std::function<bool(std::chrono::milliseconds)> poll, std::function<bool()> busy) {
  pollers_.push_back(std::move(poll));
  if (busy) busy_checks_.push_back(std::move(busy));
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
