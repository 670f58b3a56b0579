/*
 * Keeps events, service calls and faults in arrival order. Event texts, trace arguments and fault
 * descriptions are redacted as they come in, against the secrets known at that moment, so a secret
 * must be registered before text that holds it. A stored fault also goes through add, which brings
 * it to the listener.
 */
#include "phone/event_log.h"

#include <cstdio>

#include "phone/lib/text/cp1251.h"

namespace phone {

void EventLog::add(std::string kind, std::string_view text_utf8) {
  Event e{now_ ? *now_ : 0, std::move(kind), redact(std::string(text_utf8))};
  events_.push_back(e);
  if (listener_) listener_(events_.back());
}

std::vector<Event> EventLog::events_of(std::string_view kind) const {
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

void EventLog::add_trace(TraceEntry e) {
  e.args = redact(std::move(e.args));
  trace_.push_back(std::move(e));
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

void EventLog::add_secret(std::string_view secret) {
  // Very short values would blank out ordinary text; they are not secrets
  // worth hiding that way.
  if (secret.size() < 3) return;
  secrets_.insert(std::string(secret));
  // redact compares bytes, so both encodings are kept; for plain ASCII they are equal and the set
  // holds one entry.
  secrets_.insert(cp1251_to_utf8(secret));
}

std::string EventLog::redact(std::string text) const {
  for (const auto& s : secrets_) {
    std::size_t pos = 0;
    while ((pos = text.find(s, pos)) != std::string::npos) {
      text.replace(pos, s.size(), "***");
      // Steps past the mask; a secret of "***" would otherwise match its own replacement forever.
      pos += 3;
    }
  }
  return text;
}

std::string EventLog::quote_text(std::string_view cp1251) const {
  // Redaction comes before the cut, or a secret across it would leave its start readable.
  std::string s = redact(cp1251_to_utf8(cp1251));
  std::string out = "\"";
  std::size_t shown = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // UTF-8 continuation bytes are not counted, so a two-byte Cyrillic letter counts once and is
    // never split; the 61st character ends the loop.
    if ((c & 0xC0) != 0x80 && ++shown > 60) {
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
  if (!f.service.empty()) s += " during " + f.service;
  s += " at " + std::string(pc);
  if (!f.location.empty()) s += " (" + f.location + ")";
  return s + ": " + f.what;
}

}  // namespace phone
