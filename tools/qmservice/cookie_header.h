#pragma once

#include <string_view>

#include "tools/qmservice/account_book.h"

namespace qmservice {

// Adds the pairs of a Cookie header ("a=1; b=2") to `jar`. Names and values
// are trimmed of blanks and kept undecoded; the first of a repeated name
// wins; pieces without '=' are skipped.
void parse_cookie_header(std::string_view header, CookieJar& jar);

}  // namespace qmservice
