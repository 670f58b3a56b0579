// What the phone lets people see: the event log (what a user of the phone
// would notice), the call trace (every service call) and the faults of
// programs. Every text is redacted by the phone's one secret policy
// (phone/lib/secrets) where it is made, before anything is cut from it, so
// no secret reaches any of them in the clear.
//
// Events stream to observers as they happen (the runner's timeline and
// JSON lines, a test's recorder); the log itself keeps only a bounded
// window of the latest for queries, so a month of polling does not fill
// memory.
//
// Repeats are counted, not stored, so a program that repeats itself (a
// message storm) cannot fill memory or output:
//  - an event identical to one already shown in the same stretch (of work:
//    it ends when the phone has nothing to run, or its clock moves by a
//    timer or the wall clock; a busy phone's own moves do not end it) is
//    counted, and the stretch's end shows it once more with
//    "(repeated N times)";
//  - so is a traced call, but only in a busy stretch: an ordinary tick
//    makes the same call many times and the trace shows each;
//  - the same fault at the same place is one record with a count.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "phone/lib/secrets/redactor.h"

namespace phone {

struct Event {
  std::uint64_t tick;
  std::string kind;  // "vibration", "sound", "popup", "message", "browser", "request", "fault", ...
  std::string text;  // UTF-8
};

struct TraceEntry {
  std::uint64_t tick;
  int task;
  std::string program;
  std::string service;
  std::uint32_t number;
  std::string args;
  std::string result;  // empty for services without a result
  std::uint64_t repeats = 0;  // a stretch's summary of the same call: how many more there were
};

struct Fault {
  std::uint64_t tick;
  std::string program;
  std::string service;   // the service being served, or empty
  std::uint32_t pc;      // instruction address
  std::string location;  // program symbol at pc, "symbol+0x10"
  std::string what;
  std::vector<std::string> calls;  // the services in progress, outermost first
  std::string access;              // a bad memory access: "read", "write" or "fetch", else empty
  std::uint32_t address = 0;       // the address it tried
  std::uint64_t repeats = 0;       // the same fault at the same place again, this many times
  int program_id = -1;             // which load of the program: the same place in another is another
};

class EventLog {
 public:
  using Observer = std::function<void(const Event&)>;

  // Events kept for queries unless set_window says otherwise.
  static constexpr std::size_t kDefaultWindow = 4096;

  void set_clock(const std::uint64_t* now) { now_ = now; }

  void add(std::string kind, std::string_view text_utf8);
  // The same at a given tick (not later than now).
  void add_at(std::uint64_t tick, std::string kind, std::string_view text_utf8);
  // The latest events, oldest first, at most window() of them.
  const std::deque<Event>& events() const { return events_; }
  std::vector<Event> events_of(std::string_view kind) const;
  std::uint64_t events_logged() const { return logged_; }
  void set_window(std::size_t events);
  std::size_t window() const { return window_; }

  // Each observer sees every event as it is logged, already redacted, in
  // the order they were added. The id removes it again.
  int add_observer(Observer o);
  void remove_observer(int id);

  void set_tracing(bool on) { tracing_ = on; }
  bool tracing() const { return tracing_; }
  // The arguments and the result are made of quote_text's pieces, which
  // were redacted whole; values learnt since are masked in them again.
  void add_trace(TraceEntry e);
  const std::vector<TraceEntry>& trace() const { return trace_; }
  // Completes an entry once its call has returned.
  void finish_trace(std::size_t i, std::string args, std::string result);
  std::vector<TraceEntry> calls_of(std::string_view service) const;
  void clear_trace() { trace_.clear(); }

  void add_fault(Fault f);
  // Distinct faults, at most kFaultsKept of them; each with its repeats.
  const std::vector<Fault>& faults() const { return faults_; }
  static constexpr std::size_t kFaultsKept = 1000;
  // Faults past kFaultsKept distinct ones: counted only.
  std::uint64_t faults_not_kept() const { return faults_not_kept_; }
  // While observers see a "fault" event: that occurrence's record.
  const Fault* fault_being_reported() const { return reporting_; }

  // ---- stretches (see above)
  // Ends the stretch: each event and call that was repeated in it is shown
  // once more, with its count, at the tick of its last repeat.
  void close_stretch();
  // The phone moves its clock by itself because it stays busy (phone.h):
  // from now to the stretch's end, repeated calls are counted too.
  void set_busy() { busy_ = true; }
  bool busy() const { return busy_; }

  // ---- secrets (see phone/lib/secrets/redactor.h)
  // A name whose `name=value` values are secret: configuration, from the
  // runner or a test.
  void add_secret_field(std::string_view name, secrets::FieldKind kind) { secrets_.add_field(name, kind); }
  // A secret value the phone has learnt (a password, a cookie value).
  void add_secret(std::string_view secret_cp1251) { secrets_.add_value(secret_cp1251); }
  const secrets::Redactor& secrets() const { return secrets_; }
  std::string redact(std::string text) const { return secrets_.redact(std::move(text)); }
  // An 8-bit guest text for the trace: UTF-8, redacted, then quoted and
  // shortened.
  std::string quote_text(std::string_view cp1251) const;

 private:
  const std::uint64_t* now_ = nullptr;
  std::deque<Event> events_;
  std::size_t window_ = kDefaultWindow;
  std::uint64_t logged_ = 0;
  // What was seen in this stretch: the first of its kind, and how many
  // more came after it. At most kRepeatKeys events and as many calls.
  template <class Entry>
  struct Repeated {
    Entry first;
    std::uint64_t count = 0;
    std::uint64_t last_tick = 0;
    std::uint64_t order = 0;  // when it was first seen, among the stretch's
  };
  static constexpr std::size_t kRepeatKeys = 512;
  void emit(Event e);

  std::vector<TraceEntry> trace_;
  std::vector<Fault> faults_;
  std::unordered_map<std::string, std::size_t> fault_index_;  // by program, place and what
  std::uint64_t faults_not_kept_ = 0;
  const Fault* reporting_ = nullptr;
  std::unordered_map<std::string, Repeated<Event>> event_repeats_;
  std::unordered_map<std::string, Repeated<TraceEntry>> call_repeats_;
  std::uint64_t seen_ = 0;
  bool busy_ = false;
  secrets::Redactor secrets_;
  // Replaced, never changed in place: an observer may remove itself (or add
  // another) while it is called, and emit keeps the list it started with.
  using Observers = std::vector<std::pair<int, Observer>>;
  std::shared_ptr<const Observers> observers_ = std::make_shared<const Observers>();
  int next_observer_ = 1;
  bool tracing_ = false;
};

std::string format_fault(const Fault& f);
// " (repeated N times)", " (repeated once)", or empty for none.
std::string repeats_suffix(std::uint64_t repeats);

}  // namespace phone
