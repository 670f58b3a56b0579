#include "tools/qmservice/agent_encoding.h"

#include "phone/lib/text/cp1251.h"

namespace qmservice {

std::optional<std::string> in_agent_encoding(std::string_view utf8) {
  std::string cp1251 = phone::utf8_to_cp1251(utf8);
  // The conversion writes '?' for what it cannot hold: only a text that
  // comes back unchanged was held whole.
  if (phone::cp1251_to_utf8(cp1251) != utf8) return std::nullopt;
  return cp1251;
}

std::string not_in_agent_encoding(std::string_view what) {
  return std::string(what) + " has characters that Windows-1251, the agent's encoding, cannot hold";
}

}  // namespace qmservice
