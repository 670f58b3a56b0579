/*
 * Takes the link out of a link file's bytes and finds the values of named query parameters in it.
 * mask_parameters and parameter_values both work from parameter_spans, so what is masked in a link
 * and what is handed out for hiding elsewhere are the same stretches of text.
 */
#include "phone/apps/link_text.h"

#include <algorithm>
#include <cctype>

#include "phone/lib/secrets/redactor.h"
#include "phone/lib/text/percent_decode.h"

namespace phone {

namespace {

constexpr std::string_view kShortcutKey = "URL=";

std::string_view trim_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

// Where each value of the named parameters starts and how long it is, in
// link order. A parameter begins after '?', '&' or ';' (the last for links
// that spell the separator "&amp;").
std::vector<std::pair<std::size_t, std::size_t>> parameter_spans(std::string_view link,
                                                                 std::span<const std::string> names) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t query = link.find('?');
  if (query == std::string_view::npos) return spans;
  for (const auto& name : names) {
    const std::string key = name + "=";
    for (std::size_t pos = link.find(key, query); pos != std::string_view::npos; pos = link.find(key, pos + 1)) {
      char before = link[pos - 1];
      // Passes over a key that is only the tail of a longer name: for "pass", the match in
      // "?bypass=1" has 'y' before it.
      if (before != '?' && before != '&' && before != ';') continue;
      std::size_t start = pos + key.size();
      // A ';' does not end a value, so it is masked along with the rest. In "a?pass=xy&n=1" the
      // key is found at 2, the value starts at 7 and ends at 9, which gives the span (7, 2).
      std::size_t end = link.find_first_of("&#", start);
      if (end == std::string_view::npos) end = link.size();
      spans.emplace_back(start, end - start);
    }
  }
  // The names were searched one after another; sorting restores link order, which replacing from
  // the back depends on.
  std::sort(spans.begin(), spans.end());
  return spans;
}

}  // namespace

std::optional<std::string> link_from_file(std::string_view content) {
  // An internet shortcut: a [section] and key=value lines, one of them URL=.
  std::string_view rest = content;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    // On a last line without '\n', end is npos and substr takes all that is left.
    std::string_view line = trim_line_end(rest.substr(0, end));
    if (starts_with_nocase(line, kShortcutKey)) {
      line.remove_prefix(kShortcutKey.size());
      // An empty URL= line settles the answer: neither later lines nor the whole content are
      // tried.
      if (line.empty()) return std::nullopt;
      return std::string(line);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::string_view whole = trim_line_end(content);
  // Without a URL= line, only a single line that does not open a [section] counts as a link.
  if (whole.empty() || whole.find_first_of("\r\n") != std::string_view::npos || whole.front() == '[')
    return std::nullopt;
  return std::string(whole);
}

std::string mask_parameters(std::string_view link, std::span<const std::string> names) {
  std::string out(link);
  auto spans = parameter_spans(link, names);
  // From the back, so the earlier offsets stay right.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    if (it->second != 0) out.replace(it->first, it->second, secrets::kMask);
  return out;
}

std::vector<std::string> parameter_values(std::string_view link, std::span<const std::string> names) {
  std::vector<std::string> values;
  for (auto [start, length] : parameter_spans(link, names)) {
    if (length == 0) continue;
    std::string_view raw = link.substr(start, length);
    values.emplace_back(raw);
    // The decoded form is added only when it differs: "p%40ss" gives both "p%40ss" and "p@ss",
    // while "abc" is listed once.
    if (std::string decoded = percent_decode(raw, false); decoded != raw) values.push_back(std::move(decoded));
  }
  return values;
}

}  // namespace phone
