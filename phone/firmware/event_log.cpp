#include "phone/firmware/event_log.h"

#include <algorithm>
#include <cstdio>

#include "phone/lib/text/cp1251.h"

namespace phone {

namespace {
// Characters of a guest text the trace shows.
constexpr std::size_t kQuotedChars = 60;
}  // namespace

void EventLog::add(std::string kind, std::string_view text_utf8) {
  Event e{now_ ? *now_ : 0, std::move(kind), redact(std::string(text_utf8))};
  ++logged_;
  if (window_ > 0) {
    if (events_.size() >= window_) events_.pop_front();
    events_.push_back(e);
  }
  // An observer may remove itself (or add another) while it is called.
  const auto observers = observers_;
  for (const auto& [id, o] : observers) o(e);
}

std::vector<Event> EventLog::events_of(std::string_view kind) const {
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

void EventLog::set_window(std::size_t events) {
  window_ = events;
  while (events_.size() > window_) events_.pop_front();
}

int EventLog::add_observer(Observer o) {
  observers_.emplace_back(next_observer_, std::move(o));
  return next_observer_++;
}

void EventLog::remove_observer(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void EventLog::add_trace(TraceEntry e) {
  e.args = secrets_.mask_values(std::move(e.args));
  e.result = secrets_.mask_values(std::move(e.result));
  trace_.push_back(std::move(e));
}

void EventLog::finish_trace(std::size_t i, std::string args, std::string result) {
  if (i >= trace_.size()) return;
  trace_[i].args = secrets_.mask_values(std::move(args));
  trace_[i].result = secrets_.mask_values(std::move(result));
}

std::vector<TraceEntry> EventLog::calls_of(std::string_view service) const {
  std::vector<TraceEntry> out;
  for (const auto& t : trace_)
    if (t.service == service) out.push_back(t);
  return out;
}

void EventLog::add_fault(Fault f) {
  f.what = redact(std::move(f.what));
  faults_.push_back(f);
  add("fault", format_fault(faults_.back()));
}

std::string EventLog::quote_text(std::string_view cp1251) const {
  // Redacted whole, before it is cut: a secret cut in two would not be
  // found in either half.
  std::string s = redact(cp1251_to_utf8(cp1251));
  std::string out = "\"";
  std::size_t shown = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80 && ++shown > kQuotedChars) {
      out += "...";
      break;
    }
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string format_fault(const Fault& f) {
  char pc[16];
  std::snprintf(pc, sizeof pc, "0x%08x", f.pc);
  std::string s = "fault in " + (f.program.empty() ? std::string("the phone") : f.program);
  if (f.calls.size() > 1) {
    s += " during ";
    for (std::size_t i = 0; i < f.calls.size(); ++i) s += (i ? " > " : "") + f.calls[i];
  } else if (!f.service.empty()) {
    s += " during " + f.service;
  }
  // Faults the phone finds outside program code (at unload, say) have no
  // pc; a jump to address 0 does, and it says so.
  if (f.pc != 0 || f.access == "fetch") s += " at " + std::string(pc);
  if (!f.location.empty()) s += " (" + f.location + ")";
  return s + ": " + f.what;
}

}  // namespace phone
