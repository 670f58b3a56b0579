// What the phone lets people see: the event log (what a user of the phone
// would notice), the call trace (every service call) and the faults of
// programs. Secrets never appear in the clear in any of them.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
};

struct Fault {
  std::uint64_t tick;
  std::string program;
  std::string service;   // the service being served, or empty
  std::uint32_t pc;      // instruction address
  std::string location;  // program symbol at pc, "symbol+0x10"
  std::string what;
};

class EventLog {
 public:
  using Listener = std::function<void(const Event&)>;

  void set_clock(const std::uint64_t* now) { now_ = now; }

  void add(std::string kind, std::string_view text_utf8);
  const std::vector<Event>& events() const { return events_; }
  std::vector<Event> events_of(std::string_view kind) const;
  void set_listener(Listener l) { listener_ = std::move(l); }

  void set_tracing(bool on) { tracing_ = on; }
  bool tracing() const { return tracing_; }
  void add_trace(TraceEntry e);
  const std::vector<TraceEntry>& trace() const { return trace_; }
  TraceEntry& trace_entry(std::size_t i) { return trace_[i]; }
  std::vector<TraceEntry> calls_of(std::string_view service) const;
  void clear_trace() { trace_.clear(); }

  void add_fault(Fault f);
  const std::vector<Fault>& faults() const { return faults_; }

  // A secret (a password, a cookie value) is shown as *** wherever it occurs.
  void add_secret(std::string_view secret_cp1251);
  std::string redact(std::string text) const;
  // An 8-bit guest text for the trace: UTF-8, redacted, quoted, shortened.
  std::string quote_text(std::string_view cp1251) const;

 private:
  const std::uint64_t* now_ = nullptr;
  std::vector<Event> events_;
  std::vector<TraceEntry> trace_;
  std::vector<Fault> faults_;
  std::set<std::string> secrets_;  // as Windows-1251 and as UTF-8
  Listener listener_;
  bool tracing_ = false;
};

std::string format_fault(const Fault& f);

}  // namespace phone
