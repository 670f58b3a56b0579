// Services of platform/services.def that the phone lists but does not carry
// out: each one's function reports the call as a fault with Phone::fault
// and gives a harmless result. The service reference marks them. A service
// leaves this list when it gets a real body.
#pragma once

#include <array>
#include <string_view>

namespace phone {

inline constexpr std::array<std::string_view, 0> kUnimplementedServices{};

constexpr bool service_implemented(std::string_view name) {
  for (auto n : kUnimplementedServices)
    if (n == name) return false;
  return true;
}

}  // namespace phone
