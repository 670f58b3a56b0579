// Where a phone address leads on the host. Only loopback endpoints can be
// entered, and a destination without an entry has no way out, so nothing a
// program connects to ever leaves the machine.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace phone::sockets {

struct LoopbackEndpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = 0;  // AF_INET or AF_INET6

  const sockaddr* sockaddr_ptr() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// A numeric loopback address (127.0.0.0/8, or ::1 with or without brackets)
// and a non-zero port; anything else, host names included, gives nothing.
std::optional<LoopbackEndpoint> loopback_endpoint(std::string_view host, std::uint16_t port);

class RouteTable {
 public:
  // Phone address and port in host byte order. Replaces an earlier entry for
  // the same destination. False, and the table unchanged, for a target that
  // is not loopback.
  bool add(std::uint32_t phone_ip, std::uint16_t phone_port, std::string_view loopback_host,
           std::uint16_t loopback_port);
  std::optional<LoopbackEndpoint> find(std::uint32_t phone_ip, std::uint16_t phone_port) const;
  void clear() { routes_.clear(); }
  std::size_t size() const { return routes_.size(); }

 private:
  static std::uint64_t key(std::uint32_t ip, std::uint16_t port) {
    return (std::uint64_t{ip} << 16) | port;
  }
  std::map<std::uint64_t, LoopbackEndpoint> routes_;
};

}  // namespace phone::sockets
