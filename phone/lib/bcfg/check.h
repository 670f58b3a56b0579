// Soundness of a settings file, as a list of problems with their reasons:
// a wrong size, a broken record chain (a record running past the end, an
// unknown type, an absurd item count), a value outside its record's limits,
// a text value without its terminator. An empty list means a sound file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace phone::bcfg {

struct CheckOptions {
  // The size the file must have, e.g. kAgentBlockSize for the agent's file.
  std::optional<std::size_t> expected_size;
};

struct Problem {
  std::size_t offset = 0;  // of the record concerned, or 0 for the file
  std::string reason;      // UTF-8, names the record
};

std::vector<Problem> check(std::span<const std::uint8_t> bytes, const CheckOptions& options);

}  // namespace phone::bcfg
