// The service's server, a value of the build, as the 32-bit number in host
// order that the address record is filled from.
#pragma once

#include <cstdint>

#include "platform/build_values.h"

constexpr std::uint32_t parse_ipv4(const char* text) {
  std::uint32_t ip = 0, part = 0;
  for (; *text; ++text) {
    if (*text == '.') {
      ip = ip << 8 | part;
      part = 0;
    } else {
      part = part * 10 + static_cast<std::uint32_t>(*text - '0');
    }
  }
  return ip << 8 | part;
}

inline constexpr std::uint32_t kServerAddress = parse_ipv4(QM_SERVER_ADDRESS);
inline constexpr int kServerPort = 80;
static_assert(parse_ipv4("192.0.2.10") == 0xC000020A);
