#include "tools/qmservice/request.h"

#include <algorithm>

#include "phone/lib/text/percent_decode.h"
#include "phone/lib/text/trim.h"

namespace qmservice {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Words split at runs of spaces, as servers take a request line.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find(' ');
    out.push_back(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return out;
}

// A header name is a token: no blanks, no separators, no controls.
bool is_token(std::string_view name) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || kSeparators.find(c) != std::string_view::npos) return false;
  }
  return true;
}

void parse_query(std::string_view text, Request& request) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // Without the npos case, amp + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    text.remove_prefix(amp == std::string_view::npos ? text.size() : amp + 1);
    const auto equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    if (key.empty()) continue;
    // A key without '=' gets an empty value: "a=1&&b" gives a -> "1" and b -> "", and the empty
    // pair in between is skipped.
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    request.query.emplace(phone::percent_decode(key, true), phone::percent_decode(value, true));
  }
}

void parse_request_line(std::string_view line, Request& request) {
  const auto parts = words(line);
  if (parts.size() != 3) return;
  request.method = parts[0];
  request.target = parts[1];
  request.version = parts[2];
  const std::string_view target = parts[1];
  const auto question = target.find('?');
  // Split at the raw '?' before decoding, so an encoded %3F stays part of the path.
  request.path = phone::percent_decode(target.substr(0, question), false);
  if (question != std::string_view::npos) parse_query(target.substr(question + 1), request);
}

}  // namespace

std::string Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return {};
}

// The views point into `headers`, so they hold only while this Request lives and its headers stay
// unchanged.
std::vector<std::string_view> Request::headers_named(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) out.push_back(value);
  }
  return out;
}

std::string Request::query_value(std::string_view key) const {
  const auto it = query.find(std::string(key));
  return it == query.end() ? std::string{} : it->second;
}

std::size_t leading_empty_line(std::string_view bytes) {
  if (bytes.starts_with("\r\n")) return 2;
  if (bytes.starts_with("\n")) return 1;
  return 0;
}

std::optional<std::size_t> HeadScanner::scan(std::string_view bytes) {
  if (searched_ == 0) {
    // A lone "\r" may still become the empty line before the request line.
    if (bytes == "\r") return std::nullopt;
    line_start_ = searched_ = leading_empty_line(bytes);
  }
  while (searched_ < bytes.size()) {
    const auto newline = bytes.find('\n', searched_);
    if (newline == std::string_view::npos) {
      searched_ = bytes.size();
      return std::nullopt;
    }
    const std::string_view line = bytes.substr(line_start_, newline - line_start_);
    line_start_ = searched_ = newline + 1;
    if (strip_cr(line).empty()) return line_start_;
  }
  return std::nullopt;
}

Request parse_request(std::string raw) {
  const bool complete = HeadScanner{}.scan(raw).has_value();
  return parse_request(std::move(raw), complete);
}

Request parse_request(std::string raw, bool complete) {
  Request request;
  request.complete = complete;
  std::string_view rest = raw;
  rest.remove_prefix(leading_empty_line(rest));
  bool first = true;
  for (auto newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
    const std::string_view line = strip_cr(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
    if (line.empty()) break;
    if (first) {
      parse_request_line(line, request);
      first = false;
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      request.headers_well_formed = false;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    if (!is_token(name)) {
      request.headers_well_formed = false;
      continue;
    }
    request.headers.emplace_back(std::string(name), std::string(phone::trim(line.substr(colon + 1))));
  }
  request.raw = std::move(raw);
  return request;
}

}  // namespace qmservice
