// The run's secret for the page: whoever holds it may drive the phone.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace qmphone::live {

// 192 random bits from the kernel as 32 URL-safe characters (A-Z a-z 0-9
// - _). Throws std::runtime_error when no randomness can be had.
std::string make_token();
// The same, or nothing with the reason written to `err`.
std::optional<std::string> make_token_or_say(std::ostream& err);

// Compares in time that does not depend on where the texts differ.
bool same_token(std::string_view given, std::string_view expected);

}  // namespace qmphone::live
