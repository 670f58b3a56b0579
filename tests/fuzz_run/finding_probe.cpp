// A fuzz target that finds something at once: an input starting with 'x'
// is a finding with its own reason, as the phone's targets report theirs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/support/finding_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 'x') {
    fuzz::report_finding("the probe met an x");
    std::abort();
  }
  return 0;
}
