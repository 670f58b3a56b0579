// Counts as the runner prints them: "1 bad line", "2 bad lines".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qmphone {

// `many` defaults to `one` with an "s".
inline std::string counted(std::size_t n, std::string_view one, std::string_view many = {}) {
  std::string out = std::to_string(n) + " ";
  if (n == 1) return out.append(one);
  if (many.empty()) return out.append(one).append("s");
  return out.append(many);
}

}  // namespace qmphone
