// A service whose login answer puts the session's cookies after 12 KiB of
// other headers, with values as long as the agent takes (99 characters for
// remixpass and remixsid): the case where a secret arrives far into an
// answer. Given bytes are spread through each value, as any service may
// send them: the agent takes all up to ';', CR or LF. It answers every feed request with counters. One thread, on an
// ephemeral loopback port; every wait is bounded, and it serves at most
// kMaxConnections connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qmtest {

class LongCookieService {
 public:
  static constexpr int kMaxConnections = 64;
  static constexpr std::size_t kHeadersBefore = 12 * 1024;

  explicit LongCookieService(std::string_view spread = {});
  ~LongCookieService();
  LongCookieService(const LongCookieService&) = delete;
  LongCookieService& operator=(const LongCookieService&) = delete;

  std::uint16_t port() const { return port_; }
  bool ok() const { return fd_ >= 0; }
  // The values it hands out, in the order remixpass, remixmid, remixchk,
  // remixsid.
  const std::vector<std::string>& cookie_values() const { return values_; }
  int logins() const { return logins_; }
  int feeds() const { return feeds_; }

 private:
  void serve();
  void answer(int fd);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::string> values_;
  std::atomic<bool> stop_{false};
  std::atomic<int> logins_{0}, feeds_{0};
  std::thread thread_;
};

}  // namespace qmtest
