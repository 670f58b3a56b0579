// The page's icon: a small phone, drawn once, as PNG bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace qmphone::live {

const std::vector<std::uint8_t>& favicon_png();

}  // namespace qmphone::live
