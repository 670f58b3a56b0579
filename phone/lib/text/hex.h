// Addresses as the phone's messages write them: "0x" and eight hex digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace phone {

inline std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

}  // namespace phone
