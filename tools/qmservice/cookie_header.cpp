/*
 * Cuts a Cookie header at its semicolons and adds the pairs to the jar, leaving names already
 * there untouched, also those from an earlier header.
 */
#include "tools/qmservice/cookie_header.h"

#include "phone/lib/text/trim.h"

namespace qmservice {

void parse_cookie_header(std::string_view header, CookieJar& jar) {
  while (!header.empty()) {
    const auto end = header.find(';');
    const std::string_view piece = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    // The first '=' splits, so "a=b=c" gives a the value "b=c".
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = phone::trim(piece.substr(0, equals));
    if (name.empty()) continue;
    jar.try_emplace(std::string(name), std::string(phone::trim(piece.substr(equals + 1))));
  }
}

}  // namespace qmservice
