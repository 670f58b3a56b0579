/*
 * Hashes the address of each block the guest runs into a fixed table of counters; two blocks may
 * share one.
 */
#include "fuzz/support/guest_coverage.h"

#include "phone/phone.h"

namespace fuzz {

namespace {
constexpr std::size_t kCounters = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t counters[kCounters];
}  // namespace

std::span<std::uint8_t> guest_counters() { return {counters, kCounters}; }

void count_guest_blocks(phone::Phone& phone) {
  phone.cpu().watch_blocks([](std::uint32_t addr) {
    std::uint32_t h = (addr >> 1) * 2654435761u;
    auto& c = counters[(h >> 16) % kCounters];
    // Stops at 255, as wrapping to 0 would look like a block never run.
    if (c != 0xFF) ++c;
  });
}

}  // namespace fuzz
