#pragma once

#include <chrono>
#include <cstddef>

#include "tools/qmservice/fault.h"
#include "tools/qmservice/socket_io.h"

namespace qmservice {

class HttpLayer;
class RequestLog;

struct ConnectionLimits {
  std::chrono::milliseconds idle_timeout{10'000};  // for the head to arrive; per write
  std::size_t max_request_bytes = 64 * 1024;
};

struct ConnectionContext {
  int stop_fd = -1;
  ConnectionLimits limits;
  RequestLog* log = nullptr;
  HttpLayer* http = nullptr;
};

// Serves one accepted connection to its end: reads and records the request
// head, answers it through the HTTP layer, and closes, putting on the
// connection fault it was given.
void serve_connection(Fd client, Fault fault, const ConnectionContext& context);

}  // namespace qmservice
