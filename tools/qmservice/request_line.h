#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "tools/qmservice/fault.h"
#include "tools/qmservice/request.h"

namespace qmservice {

// How the peer dealt with one request, for its request log.
struct Exchange {
  std::chrono::system_clock::time_point when;
  const Request& request;
  std::optional<int> status;  // nothing: no answer went out (stalled, or the head never ended)
  std::size_t bytes = 0;      // of the answer put on the wire
  Fault fault = Fault::None;  // the fault that acted on this request
};

// One line, without its line end:
//   2026-12-22T06:51:02.123Z GET /feed.php 200 265 none cookies=remixchk,remixmid
// time (UTC), method, path, status or '-', bytes, fault name; then the
// names of the cookies sent, never their values; "incomplete" when the head
// never ended. Cookie names come sorted. The query is left out: it holds the password. Bytes outside
// printable ASCII are written %XX.
std::string format_request_line(const Exchange& exchange);

}  // namespace qmservice
