// Who may use the live page's server. The phone it drives knows an
// account's password, and any web page in the same browser can send
// requests to localhost, so:
//   - every request must name, in its Host header, the loopback address
//     and port it was served on (a rebound DNS name is refused);
//   - every /api/ request must carry the run's token, as
//     "Authorization: Bearer TOKEN", or for the event stream, which cannot
//     send headers, as ?token=TOKEN.
// The page's static files hold no secret and need only the Host check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmphone::live {

class RequestGuard {
 public:
  // `host` as bound ("127.0.0.1", "::1"); `port` the one bound.
  RequestGuard(std::string host, std::uint16_t port, std::string token);

  struct Request {
    std::string_view host_header;
    std::string_view path;
    std::string_view authorization;  // the header, empty when absent
    std::string_view query_token;    // ?token=, empty when absent
  };
  // 0 when the request may go on, else the HTTP status (403).
  int check(const Request& r) const;

  const std::vector<std::string>& allowed_hosts() const { return hosts_; }
  const std::string& token() const { return token_; }

 private:
  std::vector<std::string> hosts_;
  std::string token_;
};

}  // namespace qmphone::live
