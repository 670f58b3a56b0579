/*
 * Puts a Response together as the bytes of an HTTP/1.0 answer, with the reason phrase looked up
 * from a small table.
 */
#include "tools/qmservice/response.h"

#include <array>

namespace qmservice {

std::string_view reason_phrase(int status) {
  static constexpr std::array<std::pair<int, std::string_view>, 8> kReasons{{
      {200, "OK"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {413, "Request Entity Too Large"},
      {500, "Internal Server Error"},
      {505, "HTTP Version Not Supported"},
  }};
  for (const auto& [code, text] : kReasons) {
    if (code == status) return text;
  }
  return "Unknown";
}

std::string Response::bytes() const {
  std::string out;
  // Only an estimate to save reallocations; a longer answer still grows the string.
  out.reserve(160 + body.size() + cookies.size() * 80);
  out += "HTTP/1.0 ";
  out += std::to_string(status);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\nConnection: close\r\nContent-Length: ";
  // Counts the body even when head_only leaves it out, so a HEAD answer states the length that the
  // full answer would have.
  out += std::to_string(body.size());
  out += "\r\n";
  if (!content_type.empty()) {
    out += "Content-Type: ";
    out += content_type;
    out += "\r\n";
  }
  for (const std::string& cookie : cookies) {
    out += "Set-Cookie: ";
    out += cookie;
    out += "\r\n";
  }
  out += "\r\n";
  if (!head_only) out += body;
  return out;
}

}  // namespace qmservice
