#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmservice {

// One request as it arrived, parsed once; the HTTP layer, the records and
// the request log all read this value.
struct Request {
  std::string raw;        // every byte received before the peer answered
  bool complete = false;  // the head ended with an empty line
  // From the request line, when it has three words; empty otherwise.
  // The path is percent-decoded; the query is form-decoded ('+' is a space).
  std::string method, target, path, version;
  std::multimap<std::string, std::string> query;
  // Header lines with a ':', values trimmed of blanks and as they came (not
  // decoded).
  std::vector<std::pair<std::string, std::string>> headers;
  // False when a line continues the one before it (folding) or a name is
  // not a token (a blank before the ':'): such a head is refused whole, so
  // that no part of it is read as a header of its own.
  bool headers_well_formed = true;

  // The first header of that name (any letter case), or "".
  std::string header(std::string_view name) const;
  // Every value of that header, in order.
  std::vector<std::string_view> headers_named(std::string_view name) const;
  // The first query value of `key`, or "".
  std::string query_value(std::string_view key) const;
};

// Finds the end of a request head (the first empty line, ended by CR LF or
// a bare LF, after one empty line before the request line that is passed
// over) in bytes that grow between calls. It remembers how far it has
// looked, so a head that arrives byte by byte is still scanned only once.
class HeadScanner {
 public:
  // The length of the head including its empty line, once it is there.
  std::optional<std::size_t> scan(std::string_view bytes);

 private:
  std::size_t line_start_ = 0;
  std::size_t searched_ = 0;
};

// The length of the one empty line that may come before a request line
// (CR LF or LF), else 0.
std::size_t leading_empty_line(std::string_view bytes);

// Parses the bytes of one request: whole lines only, up to the empty line
// that ends the head (complete) or the last whole line (not complete).
// Takes any bytes; what does not parse stays empty.
Request parse_request(std::string raw);
// The same, for bytes whose head end is already known.
Request parse_request(std::string raw, bool complete);

}  // namespace qmservice
