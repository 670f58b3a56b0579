/*
 * Formats an Exchange as one line of the request log. The time comes first, and add_field then
 * puts a space before each further field and escapes its content, so a line splits cleanly at
 * spaces whatever bytes the client sent. Cookie names and the "incomplete" mark are optional and
 * come at the end.
 */
#include "tools/qmservice/request_line.h"

#include <cstdio>
#include <ctime>

#include "tools/qmservice/account_book.h"
#include "tools/qmservice/cookie_header.h"

namespace qmservice {
namespace {

// A field of the line: never empty, never a blank or a control byte.
void add_field(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  line += ' ';
  if (text.empty()) {
    line += '-';
    return;
  }
  // The loop variable is unsigned so that bytes from 0x80 up give a valid index into kHex. '%' is
  // escaped too, to keep the escapes unambiguous: a target "/a%20b" is written "/a%2520b".
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7f && c != '%') {
      line += static_cast<char>(c);
    } else {
      line += '%';
      line += kHex[c >> 4];
      line += kHex[c & 0xf];
    }
  }
}

std::string utc_time(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::time_point_cast<std::chrono::milliseconds>(when);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(ms);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  const auto millis = static_cast<int>((ms.time_since_epoch().count() % 1000 + 1000) % 1000);
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}

}  // namespace

std::string format_request_line(const Exchange& exchange) {
  const Request& request = exchange.request;
  std::string line = utc_time(exchange.when);
  add_field(line, request.method);
  const std::string_view target = request.target;
  add_field(line, target.substr(0, target.find('?')));
  add_field(line, exchange.status ? std::to_string(*exchange.status) : std::string("-"));
  add_field(line, std::to_string(exchange.bytes));
  add_field(line, fault_name(exchange.fault));
  CookieJar jar;
  // All Cookie headers go into one jar, so several of them still give a single field.
  for (std::string_view value : request.headers_named("cookie")) parse_cookie_header(value, jar);
  if (!jar.empty()) {
    std::string names = "cookies=";
    // "cookies=" is 8 characters long, so the comma appears only once a name has been added.
    for (const auto& [name, value] : jar) names += (names.size() > 8 ? "," : "") + name;
    add_field(line, names);
  }
  if (!request.complete) add_field(line, "incomplete");
  return line;
}

}  // namespace qmservice
