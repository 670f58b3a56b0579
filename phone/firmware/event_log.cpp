/*
 * Collects events, traced calls and faults, redacting or masking their texts on the way in and
 * folding repeats into counts. An event passes from add through add_at to emit, which stores it in
 * the window and hands it to the observers; a repeat within the stretch stops at add_at. A traced
 * call is entered by add_trace and completed by finish_trace, which may drop it again as a repeat.
 * close_stretch turns the counts into summaries and starts afresh, while fault records and their
 * counts outlive it.
 */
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
  add_at(now_ ? *now_ : 0, std::move(kind), text_utf8);
}

void EventLog::add_at(std::uint64_t tick, std::string kind, std::string_view text_utf8) {
  Event e{tick, std::move(kind), redact(std::string(text_utf8))};
  // Built from the redacted text, so events that differ only in what redaction hides count as the
  // same. The zero byte keeps kind and text apart: "ab" with "c" does not match "a" with "bc".
  std::string key = e.kind + '\0' + e.text;
  if (auto it = event_repeats_.find(key); it != event_repeats_.end()) {
    ++it->second.count;
    it->second.last_tick = e.tick;
    return;
  }
  // The count starts at 0 because this first event is shown in full. Once 512 different events are
  // held, a new one is still emitted but not remembered, so its repeats are shown in full too.
  if (event_repeats_.size() < kRepeatKeys) event_repeats_.emplace(std::move(key), Repeated<Event>{e, 0, e.tick, seen_++});
  emit(std::move(e));
}

void EventLog::emit(Event e) {
  ++logged_;
  if (window_ > 0) {
    if (events_.size() >= window_) events_.pop_front();
    events_.push_back(e);
  }
  // Holding the pointer keeps this list alive if an observer replaces observers_. One removed
  // meanwhile still gets this event, and one added starts with the next.
  const auto observers = observers_;
  for (const auto& [id, o] : *observers) o(e);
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
  auto more = std::make_shared<Observers>(*observers_);
  more->emplace_back(next_observer_, std::move(o));
  observers_ = std::move(more);
  return next_observer_++;
}

void EventLog::remove_observer(int id) {
  auto fewer = std::make_shared<Observers>(*observers_);
  std::erase_if(*fewer, [id](const auto& entry) { return entry.first == id; });
  observers_ = std::move(fewer);
}

void EventLog::add_trace(TraceEntry e) {
  e.args = secrets_.mask_values(std::move(e.args));
  e.result = secrets_.mask_values(std::move(e.result));
  trace_.push_back(std::move(e));
}

void EventLog::finish_trace(std::size_t i, std::string args, std::string result) {
  if (i >= trace_.size()) return;
  TraceEntry& t = trace_[i];
  t.args = secrets_.mask_values(std::move(args));
  t.result = secrets_.mask_values(std::move(result));
  // Only the last entry can go: an earlier one has the calls it made after it.
  if (!busy_ || i + 1 != trace_.size()) return;
  // The tick is left out of the key, so the same call at a later tick matches.
  std::string key = std::to_string(t.task) + '\0' + t.program + '\0' + t.service + '\0' + t.args + '\0' + t.result;
  if (auto it = call_repeats_.find(key); it != call_repeats_.end()) {
    ++it->second.count;
    // t refers to the last entry, so its tick has to be read before pop_back destroys it.
    it->second.last_tick = t.tick;
    trace_.pop_back();
    return;
  }
  if (call_repeats_.size() < kRepeatKeys) call_repeats_.emplace(std::move(key), Repeated<TraceEntry>{t, 0, t.tick, seen_++});
}

void EventLog::close_stretch() {
  if (event_repeats_.empty() && call_repeats_.empty() && !busy_) return;
  // In the order of their last repeats, so the timeline's times still rise.
  std::vector<const Repeated<Event>*> events;
  for (const auto& [key, r] : event_repeats_)
    if (r.count > 0) events.push_back(&r);
  std::vector<const Repeated<TraceEntry>*> calls;
  for (const auto& [key, r] : call_repeats_)
    if (r.count > 0) calls.push_back(&r);
  auto by_last = [](const auto* a, const auto* b) {
    return a->last_tick != b->last_tick ? a->last_tick < b->last_tick : a->order < b->order;
  };
  std::sort(events.begin(), events.end(), by_last);
  std::sort(calls.begin(), calls.end(), by_last);
  for (const auto* r : calls) {
    // For a call seen at ticks 10, 12 and 15, the entry at 10 is already in the trace, and this
    // one adds tick 15 with repeats 2.
    TraceEntry t = r->first;
    t.tick = r->last_tick;
    t.repeats = r->count;
    trace_.push_back(std::move(t));
  }
  // The summaries are copies because the pointers in events lead into the map cleared below.
  // Clearing comes before emitting, so whatever an observer logs in response belongs to the new
  // stretch. They go through emit rather than add, which would count them as events of that
  // stretch.
  std::vector<Event> summaries;
  for (const auto* r : events)
    summaries.push_back({r->last_tick, r->first.kind, r->first.text + repeats_suffix(r->count)});
  event_repeats_.clear();
  call_repeats_.clear();
  busy_ = false;
  for (auto& e : summaries) emit(std::move(e));
}

std::vector<TraceEntry> EventLog::calls_of(std::string_view service) const {
  std::vector<TraceEntry> out;
  for (const auto& t : trace_)
    if (t.service == service) out.push_back(t);
  return out;
}

void EventLog::add_fault(Fault f) {
  f.what = redact(std::move(f.what));
  // Tick, calls and address are not in the key, so faults that differ only there share one record,
  // which keeps the details of the first.
  std::string key = std::to_string(f.program_id) + '\0' + f.program + '\0' + std::to_string(f.pc) + '\0' + f.service + '\0' + f.what;
  if (auto it = fault_index_.find(key); it != fault_index_.end()) {
    ++faults_[it->second].repeats;
  } else if (faults_.size() < kFaultsKept) {
    // The index is the position the next line fills. Records are never removed from faults_, so it
    // stays valid.
    fault_index_.emplace(std::move(key), faults_.size());
    faults_.push_back(f);
  } else {
    ++faults_not_kept_;
  }
  // Points at this occurrence, not at the stored record, so it holds only until add returns. A
  // fault repeated within the stretch is counted by add and reaches no observer.
  reporting_ = &f;
  add("fault", format_fault(f));
  reporting_ = nullptr;
}

std::string EventLog::quote_text(std::string_view cp1251) const {
  // Redacted whole, before it is cut: a secret cut in two would not be
  // found in either half.
  std::string s = redact(cp1251_to_utf8(cp1251));
  std::string out = "\"";
  std::size_t shown = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Only the first byte of a UTF-8 character counts, so the cut never splits one. The 61st
    // character becomes the dots, and an escape such as \n counts as one character.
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

std::string repeats_suffix(std::uint64_t repeats) {
  if (repeats == 0) return {};
  if (repeats == 1) return " (repeated once)";
  return " (repeated " + std::to_string(repeats) + " times)";
}

std::string format_fault(const Fault& f) {
  char pc[16];
  std::snprintf(pc, sizeof pc, "0x%08x", f.pc);
  std::string s = "fault in " + (f.program.empty() ? std::string("the phone") : f.program);
  // With several services in progress the whole chain is shown, outermost first, as in "during A >
  // B"; otherwise the single service name is enough.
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
