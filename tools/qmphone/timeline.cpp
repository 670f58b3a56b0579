#include "tools/qmphone/timeline.h"

#include "platform/phone_constants.h"
#include "tools/qmphone/duration.h"

namespace qmphone {

namespace {

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Events may carry several lines (a message box); continuation lines are
// indented under the text so the time column stays readable.
std::string indent_lines(const std::string& text, std::size_t indent) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

constexpr std::size_t kKindWidth = 9;

}  // namespace

std::string timeline_line(const phone::Event& e) {
  const std::string head = format_clock(e.tick) + "  " + padded(e.kind, kKindWidth) + " ";
  return head + indent_lines(e.text, head.size());
}

std::string trace_line(const phone::TraceEntry& t) {
  std::string s = format_clock(t.tick) + "  " + padded("call", kKindWidth) + " [" +
                  (t.task == UiTask ? "ui" : "worker") + "] " + (t.program.empty() ? "phone" : t.program) + " " +
                  t.service + "(" + t.args + ")";
  if (!t.result.empty()) s += " -> " + t.result;
  return s + phone::repeats_suffix(t.repeats);
}

}  // namespace qmphone
