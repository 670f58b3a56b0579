/*
 * Derives cookie values by hashing labelled inputs and printing the hash in hexadecimal, with no
 * stored state or random source.
 */
#include "tools/qmservice/cookie_values.h"

#include <initializer_list>
#include <string>

namespace qmservice {
namespace {

// FNV-1a over the parts, each followed by a separator so that ("ab","c")
// and ("a","bc") differ. Stable across runs and platforms, unlike std::hash.
std::uint64_t fnv1a(std::initializer_list<std::string_view> parts) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::string_view part : parts) {
    for (unsigned char c : part) {
      hash = (hash ^ c) * 0x100000001b3ull;
    }
    // 0xff does not occur in valid UTF-8, so no text part can imitate the separator.
    hash = (hash ^ 0xffu) * 0x100000001b3ull;
  }
  return hash;
}

std::string hex(std::uint64_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(digits, '0');
  // Fills from the right, so small values keep leading zeros and digits that do not fit are lost:
  // 0x1a2 in 2 digits gives "a2".
  for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = kDigits[value & 0xf];
  return text;
}

}  // namespace

Cookies make_cookies(std::string_view email, std::string_view password, std::uint64_t id,
                     std::uint32_t login_number) {
  const std::string login = std::to_string(login_number);
  Cookies cookies;
  cookies.remixpass = hex(fnv1a({"pass", email, password}), 16) +
                      hex(fnv1a({"pass2", email, password}), 16);
  cookies.remixmid = std::to_string(id);
  // Eight digits are the low 32 bits of the hash, and fit the agent's 9 characters.
  cookies.remixchk = hex(fnv1a({"chk", email, login}), 8);
  cookies.remixsid = hex(fnv1a({"sid", email, login}), 16) + hex(fnv1a({"sid2", email, login}), 16) +
                     hex(fnv1a({"sid3", email, login}), 16);
  return cookies;
}

}  // namespace qmservice
