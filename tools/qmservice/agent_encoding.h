// The agent's own encoding, Windows-1251, in which it sends its account.
// The peer keeps its accounts so, and texts given in UTF-8 (a command line)
// are converted once, when they come in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qmservice {

// `utf8` in Windows-1251; nothing when Windows-1251 cannot hold a character
// of it, or it is not UTF-8.
std::optional<std::string> in_agent_encoding(std::string_view utf8);

// What a usage error says of such a text, naming it ("the password").
std::string not_in_agent_encoding(std::string_view what);

}  // namespace qmservice
