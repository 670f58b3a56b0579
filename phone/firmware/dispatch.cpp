/*
 * Carries control both ways between programs and the phone: service runs a service that program
 * code asked for, and call runs program code on the CPU. The two nest, and each pushes a frame on
 * frames_ for as long as it runs, which is how current_owner and current_service know who is being
 * served. run_queued drives the rest, one step at a time: it empties the worker queue, or else
 * delivers one UI message and then drains the worker calls that message queued. boot has to run
 * before the first delivery, since deliver writes into the record it allocates.
 */
#include "phone/firmware/dispatch.h"

#include <algorithm>
#include <cstdio>

#include "phone/lib/text/hex.h"
#include "phone/phone.h"
#include "phone/services/service_table.h"

namespace phone {

Dispatcher::Dispatcher(Phone& phone) : phone_(phone) {}

namespace {
constexpr std::uint32_t kSvcInsn = 0xEF000000;
constexpr std::uint32_t kBxLr = 0xE12FFF1E;
}  // namespace

void Dispatcher::boot() {
  // Each service has a stub "svc #n; bx lr", so the table entry of a
  // service (number + 0x8000) is an address program code can call or jump to.
  GuestMemory& mem = phone_.memory();
  // Each stub takes 8 bytes. Service 3 gets 0xEF000003 at kStubBase + 24 and the return at
  // kStubBase + 28. n stays below 0x1000, so the OR touches only the number field of the
  // instruction.
  for (std::uint32_t n = 0; n < kStubCount; ++n) {
    mem.write<std::uint32_t>(layout::kStubBase + n * 8, kSvcInsn | n);
    mem.write<std::uint32_t>(layout::kStubBase + n * 8 + 4, kBxLr);
  }
  msg_record_ = phone_.heap().alloc(sizeof(Message), kPhoneOwner);
}

std::uint32_t Dispatcher::stub_address(std::uint32_t service) {
  return service < kStubCount ? layout::kStubBase + service * 8 : 0;
}

void Dispatcher::answer_table_entry(std::uint32_t number) {
  // A table entry: the address of a service, callable like the service itself.
  std::uint32_t stub = stub_address(number - kTableEntryBase);
  phone_.cpu().set_reg(0, stub);
  auto& log = phone_.log();
  if (log.tracing()) {
    const ServiceInfo* target = find_service(number - kTableEntryBase);
    log.add_trace({phone_.now(), task_ == Task::kUi ? UiTask : WorkerTask, "", std::string(target->name) + "Address",
                   number, "", hex32(stub)});
  }
}

void Dispatcher::service(std::uint32_t number) {
  Cpu& cpu = phone_.cpu();
  EventLog& log = phone_.log();
  const ServiceInfo* s = find_service(number);
  // A number that is itself a service wins over its reading as a table entry. Otherwise 0x8010
  // answers the stub address of service 0x10, provided that service exists and is not an entry
  // itself.
  if (!s && number >= kTableEntryBase) {
    const ServiceInfo* target = find_service(number - kTableEntryBase);
    if (target && !target->is_entry) return answer_table_entry(number);
  }
  if (!s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "unknown service 0x%x", number);
    phone_.fault(buf);
    cpu.set_reg(0, 0);
    return;
  }
  ArgReader args(phone_.memory(), cpu.service_registers());
  ServiceCall call;
  call.tracing = log.tracing();
  std::size_t trace_slot = 0;
  if (call.tracing) {
    // The entry goes in before the service runs, so it stands ahead of the calls made inside it.
    // Its index is kept rather than a reference, because those calls can grow the vector.
    trace_slot = log.trace().size();
    Program* p = phone_.programs().by_id(current_owner());
    log.add_trace({phone_.now(), task_ == Task::kUi ? UiTask : WorkerTask, p ? p->name : "", s->name, number, "", ""});
  }
  if (counting_) ++counts_[current_owner()].service_calls;
  // The owner is read before the push, so a service frame inherits the owner of the code that
  // called it.
  frames_.push_back({current_owner(), s->name});
  try {
    s->invoke(phone_, args, call);
  } catch (const GuestFault& e) {
    phone_.fault(e.what());
    call.has_result = true;
    call.result = 0;
    call.result_text = "0";
  }
  frames_.pop_back();
  if (call.has_result) cpu.set_reg(0, call.result);
  // A listener may have cleared the trace meanwhile; then there is no entry.
  if (call.tracing && trace_slot < log.trace().size() && log.trace()[trace_slot].number == number)
    log.finish_trace(trace_slot, std::move(call.args), call.has_result ? std::move(call.result_text) : std::string());
}

std::optional<std::uint32_t> Dispatcher::call(std::uint32_t fn, std::initializer_list<std::uint32_t> args,
                                              std::string_view what, Task task) {
  ProgramTable& programs = phone_.programs();
  Cpu& cpu = phone_.cpu();
  // Bit 0 of a code address selects Thumb and is not part of the location, so lookups clear it
  // while the CPU gets fn unchanged.
  Program* p = programs.at(fn & ~1u);
  if (!p) {
    Program* gone = programs.released_at(fn & ~1u);
    std::string why = gone ? "call into the released image of " + gone->name + ": " + std::string(what) + " at " +
                                 phone_.describe_address(fn) + " was not run"
                           : "call to " + hex32(fn) + " outside any program: " + std::string(what) + " was not run";
    phone_.fault_at(why, fn, gone ? gone->id : current_owner());
    return std::nullopt;
  }
  // Read before the CPU starts. Only a call made while no code runs may choose its task; a nested
  // one stays in the task of the code that led to it, and its task argument is ignored.
  bool outermost = !cpu.running();
  Task saved_task = task_;
  if (outermost) task_ = task;
  std::uint32_t stack_top = layout::kStackBase + (task_ == Task::kUi ? 1 : 2) * layout::kStackSize;
  frames_.push_back({p->id, nullptr, cpu.instructions(), 0});
  std::vector<std::uint32_t> words(args);
  CallOutcome out = cpu.call(fn, words, stack_top);
  if (counting_) {
    Frame& f = frames_.back();
    // A program is charged only for its own instructions. If this call ran 100 and calls nested in
    // it ran 30, p gets 70, and the nearest enclosing program frame gets all 100 as children.
    // Service frames in between are skipped.
    std::uint64_t total = cpu.instructions() - f.start;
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
  // The frame is already gone here, so the program's id is passed explicitly instead of being
  // taken from current_owner.
  if (!out.ok)
    phone_.fault_at(phone_.call_fault_text(out, what), out.fault_pc, p->id, out.access ? out.access : "",
                    out.fault_address);
  // While a message goes round the machines, releases wait for its end.
  if (outermost && !delivering_) programs.finish_releases();
  if (!out.ok) return std::nullopt;
  return out.r0;
}

int Dispatcher::current_owner() const { return frames_.empty() ? kPhoneOwner : frames_.back().owner; }

const char* Dispatcher::current_service() const {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (it->service) return it->service;
  return nullptr;
}

std::vector<std::string> Dispatcher::services_in_progress() const {
  std::vector<std::string> out;
  for (const Frame& f : frames_)
    if (f.service) out.emplace_back(f.service);
  return out;
}

// ---------------------------------------------------------------- queues

void Dispatcher::post_message(const Message& m) { ui_queue_.push_back({m, current_owner()}); }

void Dispatcher::queue_worker(std::uint32_t fn, std::uint32_t arg0, std::uint32_t arg1, int owner) {
  worker_queue_.push_back({fn, arg0, arg1, owner, nullptr});
}

void Dispatcher::queue_worker_host(std::function<void()> fn) {
  worker_queue_.push_back({0, 0, 0, kPhoneOwner, std::move(fn)});
}

void Dispatcher::add_message_hook(std::function<void(const Message&, std::uint32_t)> hook) {
  message_hooks_.push_back(std::move(hook));
}

void Dispatcher::add_message_done_hook(std::function<void()> hook) { message_done_hooks_.push_back(std::move(hook)); }

bool Dispatcher::has_message_from(int program) const {
  return std::any_of(ui_queue_.begin(), ui_queue_.end(), [&](const QueuedMessage& q) { return q.sender == program; });
}

bool Dispatcher::sched_unlock() {
  if (sched_lock_ == 0) return false;
  --sched_lock_;
  return true;
}

void Dispatcher::deliver(const Message& m) {
  // One record is reused for every message, so its contents last only until the next delivery. It
  // is filled first because hooks and machines receive its address.
  phone_.memory().write(msg_record_, m);
  ++delivering_;
  for (auto& hook : message_hooks_) hook(m, msg_record_);
  phone_.machines().deliver(m, msg_record_);
  --delivering_;
  for (auto& hook : message_done_hooks_) hook();
}

void Dispatcher::drain_worker() {
  // The worker task runs its queue in order; calls queued meanwhile run too.
  while (!worker_queue_.empty()) {
    // Taken off the queue before it runs, since the call may append more work to the same queue.
    WorkerCall c = std::move(worker_queue_.front());
    worker_queue_.pop_front();
    // A host function has no program behind it, so the task is switched by hand here; call does
    // that itself for program code.
    if (c.host) {
      Task saved = task_;
      task_ = Task::kWorker;
      c.host();
      task_ = saved;
    } else {
      call(c.fn, {c.arg0, c.arg1}, "a call queued for the worker task", Task::kWorker);
    }
  }
  // Checked only once the queue is empty, so one worker call may take the lock and a later one
  // give it back. A lock still held is reported and cleared, so it does not carry over to the next
  // message.
  if (sched_lock_ != 0) {
    phone_.fault_at("the scheduler lock was left taken", 0, kPhoneOwner);
    sched_lock_ = 0;
  }
}

bool Dispatcher::run_queued() {
  // Work queued outside a UI message (by a test, or by main) runs first;
  // after that the worker queue is empty whenever a UI message is taken.
  if (!worker_queue_.empty()) {
    drain_worker();
    return true;
  }
  if (ui_queue_.empty()) return false;
  // Copied and removed before delivery, so pending_messages and has_message_from no longer count
  // the message being handled.
  Message m = ui_queue_.front().msg;
  ui_queue_.pop_front();
  deliver(m);
  drain_worker();
  phone_.programs().finish_releases();  // releases that waited for this message
  return true;
}

// -------------------------------------------------------------- counting

void Dispatcher::set_counting(bool on) {
  counting_ = on;
  phone_.cpu().set_counting(on);
}

Dispatcher::Counts Dispatcher::counts(int program_id) const {
  // Looked up with find, so asking about a program that never ran adds no entry.
  auto it = counts_.find(program_id);
  return it == counts_.end() ? Counts{} : it->second;
}

}  // namespace phone
