// The check every test of the outputs makes: which secrets show a piece of
// 8 characters or more in a text.
#pragma once

#include <string>
#include <vector>

namespace qmtest {

inline std::vector<std::string> leaks(const std::vector<std::string>& secrets, const std::string& output) {
  constexpr std::size_t kPiece = 8;
  std::vector<std::string> found;
  for (const auto& s : secrets) {
    for (std::size_t at = 0; at + kPiece <= s.size(); ++at) {
      if (output.find(s.substr(at, kPiece)) == std::string::npos) continue;
      found.push_back(s.substr(at, kPiece));
      break;
    }
  }
  return found;
}

}  // namespace qmtest
