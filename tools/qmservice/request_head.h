#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tools/qmservice/request_log.h"

namespace qmservice {

// Finds the end of a request head (the first empty line, ended by CR LF or
// a bare LF) in bytes that grow between calls. It remembers how far it has
// looked, so a head that arrives byte by byte is still scanned only once.
class HeadScanner {
 public:
  // The length of the head including its empty line, once it is there.
  std::optional<std::size_t> scan(std::string_view bytes);

 private:
  std::size_t line_start_ = 0;
  std::size_t searched_ = 0;
};

// The record of a received request, with its request line and headers
// parsed where they parse.
RecordedRequest describe_request(std::string raw, bool complete);

}  // namespace qmservice
