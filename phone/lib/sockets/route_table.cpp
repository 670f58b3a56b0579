/*
 * Turns loopback targets written as text into ready socket addresses and keeps them in a map keyed
 * by phone address and port. Adding a route parses its target first, so a lookup later only copies
 * out an endpoint that has already passed the loopback check. Text is tried as IPv4, then as IPv6,
 * and no name is ever resolved.
 */
#include "phone/lib/sockets/route_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace phone::sockets {

std::optional<LoopbackEndpoint> loopback_endpoint(std::string_view host, std::uint16_t port) {
  // A NUL inside the text would let inet_pton read only a harmless prefix.
  if (port == 0 || host.find('\0') != std::string_view::npos) return std::nullopt;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string text(host);

  LoopbackEndpoint endpoint;
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    if ((ntohl(v4.s_addr) >> 24) != 127) return std::nullopt;
    auto& address = reinterpret_cast<sockaddr_in&>(endpoint.address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = v4;
    endpoint.length = sizeof(sockaddr_in);
    endpoint.family = AF_INET;
    return endpoint;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (!IN6_IS_ADDR_LOOPBACK(&v6)) return std::nullopt;
    auto& address = reinterpret_cast<sockaddr_in6&>(endpoint.address);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = v6;
    endpoint.length = sizeof(sockaddr_in6);
    endpoint.family = AF_INET6;
    return endpoint;
  }
  return std::nullopt;
}

bool RouteTable::add(std::uint32_t phone_ip, std::uint16_t phone_port, std::string_view loopback_host,
                     std::uint16_t loopback_port) {
  auto endpoint = loopback_endpoint(loopback_host, loopback_port);
  // Leaving before the map is touched keeps an earlier route for this destination.
  if (!endpoint) return false;
  routes_.insert_or_assign(key(phone_ip, phone_port), *endpoint);
  return true;
}

std::optional<LoopbackEndpoint> RouteTable::find(std::uint32_t phone_ip, std::uint16_t phone_port) const {
  const auto found = routes_.find(key(phone_ip, phone_port));
  if (found == routes_.end()) return std::nullopt;
  return found->second;
}

}  // namespace phone::sockets
