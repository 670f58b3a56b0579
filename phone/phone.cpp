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
constexpr std::uint32_t kStubCount = 0x1000;
constexpr std::uint32_t kSvcInsn = 0xEF000000;
constexpr std::uint32_t kBxLr = 0xE12FFF1E;

std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}
}  // namespace

Phone::Phone(std::filesystem::path root)
    : root_(std::move(root)), heap_(mem_, layout::kHeapBase, layout::kHeapEnd), cpu_(mem_), machines_(*this) {
  log_.set_clock(&now_);
  // Each service has a stub "svc #n; bx lr", so the table entry of a
  // service (number + 0x8000) is an address program code can call or jump to.
  for (std::uint32_t n = 0; n < kStubCount; ++n) {
    mem_.write<std::uint32_t>(layout::kStubBase + n * 8, kSvcInsn | n);
    mem_.write<std::uint32_t>(layout::kStubBase + n * 8 + 4, kBxLr);
  }
  mem_.write<std::uint32_t>(layout::kReturnTrap, kBxLr);
  cpu_.set_svc_handler([this](std::uint32_t n) { dispatch(n); });
  msg_record_ = heap_.alloc(sizeof(Message), kPhoneOwner);
  machines_.boot();
  drives_ = std::make_unique<vfs::Drives>(root_);
  files_ = std::make_unique<vfs::FileTable>(*drives_);
  path_resolver_ = [this](std::string_view p) { return drives_->resolve(p); };
  add_unload_hook([this](Program& p) {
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

int Phone::current_owner() const { return frames_.empty() ? kPhoneOwner : frames_.back().owner; }

// ---------------------------------------------------------------- dispatch

void Phone::dispatch(std::uint32_t number) {
  const ServiceInfo* s = find_service(number);
  if (!s && number >= 0x8000) {
    // A table entry: the address of a service, callable like the service itself.
    const ServiceInfo* target = find_service(number - 0x8000);
    if (target && !target->is_entry) {
      cpu_.set_reg(0, stub_address(number - 0x8000));
      if (log_.tracing())
        log_.add_trace({now_, task_ == Task::kUi ? UiTask : WorkerTask, "", std::string(target->name) + "Address",
                        number, "", hex32(stub_address(number - 0x8000))});
      return;
    }
  }
  if (!s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "unknown service 0x%x", number);
    fault(buf);
    cpu_.set_reg(0, 0);
    return;
  }
  std::uint32_t regs[4] = {cpu_.reg(0), cpu_.reg(1), cpu_.reg(2), cpu_.reg(3)};
  ArgReader args(mem_, regs, cpu_.reg(13));
  ServiceCall call;
  call.tracing = log_.tracing();
  std::size_t trace_slot = 0;
  if (call.tracing) {
    trace_slot = log_.trace().size();
    Program* p = program_by_id(current_owner());
    log_.add_trace({now_, task_ == Task::kUi ? UiTask : WorkerTask, p ? p->name : "", s->name, number, "", ""});
  }
  if (counting_) ++counts_[current_owner()].service_calls;
  frames_.push_back({current_owner(), s->name});
  try {
    s->invoke(*this, args, call);
  } catch (const GuestFault& e) {
    fault(e.what());
    call.has_result = true;
    call.result = 0;
  }
  frames_.pop_back();
  if (call.has_result) cpu_.set_reg(0, call.result);
  // A listener may have cleared the trace meanwhile; then there is no entry.
  if (call.tracing && trace_slot < log_.trace().size() && log_.trace()[trace_slot].number == number)
    log_.finish_trace(trace_slot, std::move(call.args),
                      call.has_result ? std::to_string(static_cast<std::int32_t>(call.result)) : std::string());
}

void Phone::unimplemented(const char* service) { fault(std::string("service ") + service + " is not implemented"); }

void Phone::set_counting(bool on) {
  counting_ = on;
  cpu_.set_counting(on);
}

Phone::Counts Phone::counts(int program_id) const {
  auto it = counts_.find(program_id);
  return it == counts_.end() ? Counts{} : it->second;
}

// ------------------------------------------------------------------ faults

void Phone::fault(std::string what) {
  std::uint32_t pc = cpu_.running() ? cpu_.pc() : 0;
  fault_at(std::move(what), pc, current_owner());
}

void Phone::fault_at(std::string what, std::uint32_t pc, int owner) {
  Fault f;
  f.tick = now_;
  Program* p = program_at(pc);
  if (!p) p = program_by_id(owner);
  f.program = p ? p->name : "";
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (it->service) {
      f.service = it->service;
      break;
    }
  }
  f.pc = pc;
  if (Program* at = program_at(pc)) f.location = at->symbols.describe(pc - at->base);
  f.what = std::move(what);
  log_.add_fault(std::move(f));
}

std::string Phone::describe_address(std::uint32_t addr) {
  if (addr == 0) return "null";
  for (const auto& p : programs_) {
    if (addr >= p->base && addr < p->base + p->size) {
      std::string sym = p->symbols.describe(addr - p->base);
      return p->name + (p->live ? "" : " (released)") + ":" + (sym.empty() ? hex32(addr) : sym);
    }
  }
  if (addr >= layout::kStubBase && addr < layout::kStubBase + kStubCount * 8) {
    if (const ServiceInfo* s = find_service((addr - layout::kStubBase) / 8)) return std::string("firmware:") + s->name;
  }
  return hex32(addr);
}

// ----------------------------------------------------------- calling code

std::optional<std::uint32_t> Phone::call(std::uint32_t fn, std::initializer_list<std::uint32_t> args,
                                         std::string_view what, Task task) {
  Program* p = program_at(fn & ~1u);
  if (!p) {
    Program* gone = nullptr;
    for (const auto& q : programs_)
      if (!q->live && (fn & ~1u) >= q->base && (fn & ~1u) < q->base + q->size) gone = q.get();
    std::string why = gone ? "call into the released image of " + gone->name + ": " + std::string(what) + " at " +
                                 describe_address(fn) + " was not run"
                           : "call to " + hex32(fn) + " outside any program: " + std::string(what) + " was not run";
    fault_at(why, fn, gone ? gone->id : current_owner());
    return std::nullopt;
  }
  bool outermost = !cpu_.running();
  Task saved_task = task_;
  if (outermost) task_ = task;
  std::uint32_t stack_top = layout::kStackBase + (task_ == Task::kUi ? 1 : 2) * layout::kStackSize;
  frames_.push_back({p->id, nullptr, cpu_.instructions(), 0});
  std::vector<std::uint32_t> words(args);
  CallOutcome out = cpu_.call(fn, words, stack_top);
  if (counting_) {
    Frame& f = frames_.back();
    std::uint64_t total = cpu_.instructions() - f.start;
    counts_[p->id].instructions += total - f.children;
    for (auto it = frames_.rbegin() + 1; it != frames_.rend(); ++it) {
      if (!it->service) {
        it->children += total;
        break;
      }
    }
  }
  frames_.pop_back();
  task_ = saved_task;
  if (!out.ok) fault_at(out.fault + " (in " + std::string(what) + ")", out.fault_pc, p->id);
  // While a message goes round the machines, releases wait for its end.
  if (outermost && !delivering_) finish_releases();
  if (!out.ok) return std::nullopt;
  return out.r0;
}

std::optional<std::uint32_t> Phone::call_symbol(Program& p, const std::string& symbol,
                                                std::initializer_list<std::uint32_t> args) {
  auto addr = p.address_of(symbol);
  if (!addr) return std::nullopt;
  return call(*addr, args, symbol);
}

// ---------------------------------------------------- tasks and messages

void Phone::post_message(std::int16_t code, std::uint32_t submess, std::uint32_t data0, std::uint32_t data1) {
  Message m{};
  m.code = code;
  m.submess = submess;
  m.data0 = data0;
  m.data1 = data1;
  ui_queue_.push_back({m, current_owner()});
}

void Phone::queue_worker(std::uint32_t fn, std::uint32_t arg0, std::uint32_t arg1, int owner) {
  worker_queue_.push_back({fn, arg0, arg1, owner, nullptr});
}

void Phone::queue_worker_host(std::function<void()> fn) { worker_queue_.push_back({0, 0, 0, kPhoneOwner, std::move(fn)}); }

void Phone::add_message_hook(std::function<void(const Message&, std::uint32_t)> hook) {
  message_hooks_.push_back(std::move(hook));
}

bool Phone::sched_unlock() {
  if (sched_lock_ == 0) return false;
  --sched_lock_;
  return true;
}

void Phone::deliver(const Message& m) {
  mem_.write(msg_record_, m);
  ++delivering_;
  for (auto& hook : message_hooks_) hook(m, msg_record_);
  machines_.deliver(m, msg_record_);
  --delivering_;
}

void Phone::drain_worker() {
  // The worker task runs its queue in order; calls queued meanwhile run too.
  while (!worker_queue_.empty()) {
    WorkerCall c = std::move(worker_queue_.front());
    worker_queue_.pop_front();
    if (c.host) {
      Task saved = task_;
      task_ = Task::kWorker;
      c.host();
      task_ = saved;
    } else {
      call(c.fn, {c.arg0, c.arg1}, "a call queued for the worker task", Task::kWorker);
    }
  }
  if (sched_lock_ != 0) {
    fault_at("the scheduler lock was left taken", 0, kPhoneOwner);
    sched_lock_ = 0;
  }
}

void Phone::fire_timer(const TimerQueue::Armed& t) {
  call(t.callback, {t.record}, "a timer callback", Task::kUi);
}

// ------------------------------------------------------------------- time

bool Phone::step(std::uint64_t limit) {
  // Work queued outside a UI message (by a test, or by main) runs first;
  // after that the worker queue is empty whenever a UI message is taken.
  if (!worker_queue_.empty()) {
    drain_worker();
    return true;
  }
  if (!ui_queue_.empty()) {
    Message m = ui_queue_.front().msg;
    ui_queue_.pop_front();
    deliver(m);
    drain_worker();
    finish_releases();  // releases that waited for this message
    return true;
  }
  if (auto t = timers_.pop_due(now_)) {
    fire_timer(*t);
    drain_worker();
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
  auto next = timers_.next_expiry();
  std::uint64_t target = next && *next <= limit ? *next : limit;
  if (realtime_ && target > now_) {
    // Ticks follow the wall clock: wait for the next expiry while still
    // taking the network's events as they come.
    auto wall = realtime_origin_ + std::chrono::microseconds((target - realtime_origin_tick_) * 6'000'000 / 1300);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wall - std::chrono::steady_clock::now());
    if (left.count() > 0) {
      auto slice = std::min(left, std::chrono::milliseconds(20));
      bool any = false;
      for (auto& poller : pollers_) any = poller(slice) || any;
      if (pollers_.empty()) std::this_thread::sleep_for(slice);
      std::uint64_t elapsed = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - realtime_origin_).count());
      now_ = std::max(now_, std::min(target, realtime_origin_tick_ + elapsed * 1300 / 6'000'000));
      return true;
    }
  }
  if (next && *next <= limit) {
    advance_to(*next);
    return true;
  }
  return false;
}

void Phone::advance_to(std::uint64_t tick) {
  if (tick <= now_) return;
  now_ = tick;
  for (auto& hook : time_hooks_) hook(now_);
}

void Phone::settle() {
  while (step(now_)) {
  }
}

void Phone::run_for(std::uint64_t ticks) {
  std::uint64_t limit = now_ + ticks;
  if (realtime_) {
    realtime_origin_ = std::chrono::steady_clock::now();
    realtime_origin_tick_ = now_;
  }
  while (step(limit)) {
  }
  advance_to(limit);
}

bool Phone::run_until(const std::function<bool()>& done, std::uint64_t max_ticks) {
  std::uint64_t limit = now_ + max_ticks;
  if (realtime_) {
    realtime_origin_ = std::chrono::steady_clock::now();
    realtime_origin_tick_ = now_;
  }
  while (!done()) {
    if (!step(limit)) {
      if (now_ >= limit) break;
      advance_to(limit);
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

// ------------------------------------------------------------ wide texts

std::uint32_t Phone::alloc_wide(std::uint32_t capacity, int owner) {
  if (capacity > 0x8000) return 0;
  std::uint32_t hdr = heap_.alloc(sizeof(WideHeader) + (capacity + 1) * 2, owner);
  if (!hdr) return 0;
  WideHeader h{};
  h.body = hdr + sizeof(WideHeader);
  h.marker1 = kWideMarker1;
  h.marker2 = kWideMarker2;
  h.capacity = static_cast<std::uint16_t>(capacity);
  mem_.write(hdr, h);
  mem_.write<std::uint16_t>(h.body.addr, 0);
  return hdr;
}

void Phone::write_wide(std::uint32_t header, std::u16string_view text) {
  auto h = mem_.read<WideHeader>(header);
  std::size_t n = std::min<std::size_t>(text.size(), h.capacity);
  mem_.check(h.body.addr, static_cast<std::uint32_t>(2 * (n + 1)), "wide string body");
  mem_.write<std::uint16_t>(h.body.addr, static_cast<std::uint16_t>(n));
  for (std::size_t i = 0; i < n; ++i) mem_.write<std::uint16_t>(h.body.addr + 2 * std::uint32_t(i + 1), text[i]);
}

std::u16string Phone::read_wide(std::uint32_t header) {
  auto h = mem_.read<WideHeader>(header);
  std::uint16_t n = mem_.read<std::uint16_t>(h.body.addr);
  if (n > h.capacity) n = h.capacity;
  std::u16string out(n, u'\0');
  for (std::uint16_t i = 0; i < n; ++i) out[i] = mem_.read<std::uint16_t>(h.body.addr + 2 * (i + 1));
  return out;
}

std::uint32_t Phone::alloc_text(std::string_view text, int owner) {
  std::uint32_t a = heap_.alloc(static_cast<std::uint32_t>(text.size() + 1), owner);
  if (!a) return 0;
  mem_.write_bytes(a, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  mem_.write<std::uint8_t>(a + static_cast<std::uint32_t>(text.size()), 0);
  return a;
}

}  // namespace phone
