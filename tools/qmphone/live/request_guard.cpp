/*
 * Admits or refuses a request by comparing its Host header with the names built in the constructor
 * and then, for /api/ paths, its token; a query token counts only for /api/events.
 */
#include "tools/qmphone/live/request_guard.h"

#include "tools/qmphone/live/token.h"

namespace qmphone::live {

RequestGuard::RequestGuard(std::string host, std::uint16_t port, std::string token) : token_(std::move(token)) {
  const std::string p = ":" + std::to_string(port);
  // A colon means an IPv6 address, which a Host header writes in brackets: ::1 with port 8080
  // becomes [::1]:8080.
  if (host.find(':') != std::string::npos) {
    hosts_.push_back("[" + host + "]" + p);
  } else {
    hosts_.push_back(host + p);
    if (host == "127.0.0.1") hosts_.push_back("localhost" + p);
  }
}

int RequestGuard::check(const Request& r) const {
  constexpr int kForbidden = 403;
  bool host_ok = false;
  for (const auto& h : hosts_) host_ok = host_ok || r.host_header == h;
  if (!host_ok) return kForbidden;
  if (!r.path.starts_with("/api/")) return 0;
  constexpr std::string_view kBearer = "Bearer ";
  if (r.authorization.starts_with(kBearer) && same_token(r.authorization.substr(kBearer.size()), token_)) return 0;
  if (r.path == "/api/events" && !r.query_token.empty() && same_token(r.query_token, token_)) return 0;
  return kForbidden;
}

}  // namespace qmphone::live
