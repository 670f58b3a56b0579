#include "phone/apps/link_text.h"

#include <algorithm>
#include <cctype>

namespace phone {

namespace {

constexpr std::string_view kPass = "pass=";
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

// Where each pass= value starts and how long it is. A parameter begins after
// '?', '&' or ';' (the last for links that spell the separator "&amp;").
std::vector<std::pair<std::size_t, std::size_t>> password_spans(std::string_view link) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t query = link.find('?');
  if (query == std::string_view::npos) return spans;
  for (std::size_t pos = link.find(kPass, query); pos != std::string_view::npos; pos = link.find(kPass, pos + 1)) {
    char before = link[pos - 1];
    if (before != '?' && before != '&' && before != ';') continue;
    std::size_t start = pos + kPass.size();
    std::size_t end = link.find_first_of("&#", start);
    if (end == std::string_view::npos) end = link.size();
    spans.emplace_back(start, end - start);
  }
  return spans;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi = 0, lo = 0;
    if (s[i] == '%' && i + 2 < s.size() && (hi = hex_value(s[i + 1])) >= 0 && (lo = hex_value(s[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> link_from_file(std::string_view content) {
  // An internet shortcut: a [section] and key=value lines, one of them URL=.
  std::string_view rest = content;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = trim_line_end(rest.substr(0, end));
    if (starts_with_nocase(line, kShortcutKey)) {
      line.remove_prefix(kShortcutKey.size());
      if (line.empty()) return std::nullopt;
      return std::string(line);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::string_view whole = trim_line_end(content);
  if (whole.empty() || whole.find_first_of("\r\n") != std::string_view::npos || whole.front() == '[')
    return std::nullopt;
  return std::string(whole);
}

std::string mask_password(std::string_view link) {
  std::string out(link);
  auto spans = password_spans(link);
  // From the back, so the earlier offsets stay right.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    if (it->second != 0) out.replace(it->first, it->second, "***");
  return out;
}

std::vector<std::string> password_values(std::string_view link) {
  std::vector<std::string> values;
  for (auto [start, length] : password_spans(link)) {
    if (length == 0) continue;
    std::string_view raw = link.substr(start, length);
    values.emplace_back(raw);
    if (std::string decoded = percent_decode(raw); decoded != raw) values.push_back(std::move(decoded));
  }
  return values;
}

}  // namespace phone
