#pragma once

#include <cstdint>
#include <string_view>

#include "tools/qmservice/account_book.h"

namespace qmservice {

// Cookie values for the `login_number`-th login of an account: the same
// inputs give the same values in every run, so tests can predict them.
// remixmid is the account id; remixpass follows the password; remixchk and
// remixsid change with every login. All are hexadecimal or decimal digits.
Cookies make_cookies(std::string_view email, std::string_view password, std::uint64_t id,
                     std::uint32_t login_number);

}  // namespace qmservice
