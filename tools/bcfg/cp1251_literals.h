// Plain string literals of a C++ source rewritten as Windows-1251 bytes,
// so the agent's settings block compiles to the same bytes on every host
// compiler, including those without an execution-charset option.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace bcfg_cli {

struct LiteralError {
  int line = 0;
  std::string reason;
};

// Each non-ASCII character inside an ordinary "..." literal becomes a \xHH
// escape of its Windows-1251 byte; a literal is split ("\xCF" "a") where the
// next character would read as part of the escape. Comments, character
// literals, prefixed and raw literals are copied unchanged. A character
// with no Windows-1251 form, or bytes that are not UTF-8, give the line and
// the reason, as a compiler would.
std::variant<std::string, LiteralError> cp1251_literals(std::string_view source);

}  // namespace bcfg_cli
