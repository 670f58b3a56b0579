#include "tools/qmphone/timeline.h"

#include <algorithm>
#include <string_view>

#include "platform/phone_constants.h"
#include "tools/qmphone/duration.h"

namespace qmphone {

namespace {

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Events may carry several lines (a message box); continuation lines are
// indented under the text so the time column stays readable. The text's
// trailing blanks go; the head's (`indent` characters) stay.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out.append(text, at, end - at);
    if (end == text.size()) break;
    out += '\n';
    out.append(indent, ' ');
    at = end + 1;
  }
  while (out.size() > indent && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
}

constexpr std::size_t kKindWidth = 9;

}  // namespace

std::string timeline_line(const phone::Event& e) {
  std::string line = format_clock(e.tick);
  line.reserve(line.size() + 3 + std::max(e.kind.size(), kKindWidth) + e.text.size());
  line += "  ";
  line += e.kind;
  if (e.kind.size() < kKindWidth) line.append(kKindWidth - e.kind.size(), ' ');
  line += ' ';
  const std::size_t head = line.size();
  append_indented(line, e.text, head);
  return line;
}

std::string trace_line(const phone::TraceEntry& t) {
  std::string s = format_clock(t.tick) + "  " + padded("call", kKindWidth) + " [" +
                  (t.task == UiTask ? "ui" : "worker") + "] " + (t.program.empty() ? "phone" : t.program) + " " +
                  t.service + "(" + t.args + ")";
  if (!t.result.empty()) s += " -> " + t.result;
  return s + phone::repeats_suffix(t.repeats);
}

}  // namespace qmphone
