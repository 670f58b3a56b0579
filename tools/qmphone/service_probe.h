// Whether anything listens at a loopback endpoint yet, so the runner can
// say so at the start instead of leaving the agent's own message to tell.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qmphone {

// A TCP connection is tried and closed at once; false when it is refused or
// does not come up within `patience`.
bool endpoint_answers(const std::string& numeric_host, std::uint16_t port,
                      std::chrono::milliseconds patience = std::chrono::milliseconds(500));

}  // namespace qmphone
