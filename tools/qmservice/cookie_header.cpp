#include "tools/qmservice/cookie_header.h"

namespace qmservice {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

void parse_cookie_header(std::string_view header, CookieJar& jar) {
  while (!header.empty()) {
    const auto end = header.find(';');
    const std::string_view piece = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim(piece.substr(0, equals));
    if (name.empty()) continue;
    jar.try_emplace(std::string(name), std::string(trim(piece.substr(equals + 1))));
  }
}

}  // namespace qmservice
