#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmservice {

// An answer before it goes on the wire. Every answer is HTTP/1.0 and the
// server closes the connection after it.
struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=windows-1251";
  std::vector<std::string> cookies;  // Set-Cookie values, in order
  std::string body;
  bool head_only = false;  // a HEAD request: the headers without the body

  // Status line, Connection, Content-Length, Content-Type, the cookies,
  // an empty line, then the body.
  std::string bytes() const;
};

// The reason phrase of a status code ("Forbidden"), or "Unknown".
std::string_view reason_phrase(int status);

}  // namespace qmservice
