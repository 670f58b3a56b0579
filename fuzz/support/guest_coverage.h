// Coverage of the guest code for the fuzzer: libunicorn is not instrumented,
// so each translated block the programs run bumps a counter in the section
// libFuzzer reads as extra counters.
#pragma once

#include <cstdint>
#include <span>

namespace phone {
class Phone;
}

namespace fuzz {

std::span<std::uint8_t> guest_counters();
// Hooks the phone's CPU so every executed block counts.
void count_guest_blocks(phone::Phone& phone);

}  // namespace fuzz
