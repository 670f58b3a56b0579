// The runner's script parser with the input as a script.
#include <cstdint>
#include <string_view>

#include "tools/qmphone/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = qmphone::parse_script(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& e : parsed.errors) (void)qmphone::format_error(e);
  return 0;
}
