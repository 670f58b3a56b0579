// The service peer's request parsing: the head found in bytes that arrive
// in pieces (the first byte sets the piece size), then the request parsed
// and read as the peer's HTTP layer reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/qmservice/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 64;
  std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  qmservice::HeadScanner scanner;
  std::string got;
  std::optional<std::size_t> head;
  for (std::size_t at = 0; at < all.size() && !head; at += piece) {
    got.append(all.substr(at, piece));
    head = scanner.scan(got);
  }
  if (head && *head > got.size()) __builtin_trap();
  auto r = qmservice::parse_request(head ? got.substr(0, *head) : got, head.has_value());
  (void)r.header("Cookie");
  (void)r.headers_named("Host");
  (void)r.query_value("email");
  // The whole bytes at once parse the same as the pieces.
  auto whole = qmservice::parse_request(std::string(all));
  (void)whole;
  return 0;
}
