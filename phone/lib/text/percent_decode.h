// Percent-decoding of query values, for the phone's logs: what a program
// sends encoded is a secret in its decoded form too.
#pragma once

#include <string>
#include <string_view>

namespace phone {

// %XX becomes its byte; a '%' not followed by two hex digits stays as it is.
// With plus_as_space, '+' becomes a blank, as in a form-encoded query.
std::string percent_decode(std::string_view s, bool plus_as_space);

}  // namespace phone
