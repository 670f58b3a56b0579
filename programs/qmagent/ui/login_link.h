// The link that opens the user's page on the service's site already logged
// in, by the setting USE_HOST.
#pragma once

#include <cstddef>

namespace ui {

// Each of the e-mail and the password is at most 127 bytes, and
// percent-encoding makes a byte at most three: 381 bytes each, with room to
// spare for the site's address and the template's fixed text.
inline constexpr std::size_t kEncodedFieldSize = 3 * 127 + 1;
inline constexpr std::size_t kLoginLinkSize = 1024;

// Formats the login link into out; false when out is too small for it.
bool build_login_link(char* out, std::size_t size);

}  // namespace ui
