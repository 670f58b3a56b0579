/*
 * Draws the secret the page has to present and checks a presented one against it: kernel bytes
 * become URL-safe text, and the comparison walks the whole expected text whatever it is given.
 */
#include "tools/qmphone/live/token.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <stdexcept>

namespace qmphone::live {

std::string make_token() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<std::uint8_t, 24> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    const auto n = getrandom(bytes.data() + have, bytes.size() - have, 0);
    if (n <= 0) throw std::runtime_error("no random bytes for the page's token");
    have += static_cast<std::size_t>(n);
  }
  // Three bytes make four characters of six bits each.
  std::string token;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    // The bytes 0, 0, 65 give v = 65, whose six-bit groups 0, 0, 1, 1 become "AABB".
    for (int shift = 18; shift >= 0; shift -= 6) token += kAlphabet[(v >> shift) & 63];
  }
  return token;
}

std::optional<std::string> make_token_or_say(std::ostream& err) {
  try {
    return make_token();
  } catch (const std::exception& e) {
    err << "qmphone: " << e.what() << "\n";
    return std::nullopt;
  }
}

bool same_token(std::string_view given, std::string_view expected) {
  // A difference in length sets a bit that the loop cannot clear, so a longer text beginning with
  // the expected one still fails.
  unsigned diff = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^ static_cast<unsigned char>(expected[i]);
  return diff == 0;
}

}  // namespace qmphone::live
