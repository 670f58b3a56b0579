// The named constants a program passes to the services or gets from them,
// with their values taken from the platform headers themselves, for the
// reference pages.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qmkit {

struct NamedConstant {
  std::string_view name;  // as a program writes it: "kOpenRead", "keys::kRed"
  std::int64_t value;
  bool hex;               // flags read better in hexadecimal
};

std::span<const NamedConstant> named_constants();
const NamedConstant* find_constant(std::string_view name);

}  // namespace qmkit
