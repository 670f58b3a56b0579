// Walks the chain of records in a settings file: each header says how long
// its value is, and the next header follows at once. The walk stops at the
// first link that cannot be right and says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "phone/lib/bcfg/record.h"

namespace phone::bcfg {

struct ChainBreak {
  std::size_t offset = 0;  // where the record that breaks the chain starts
  std::string reason;
};

struct ChainScan {
  std::vector<Record> records;  // every record before the break
  std::optional<ChainBreak> broken;
};

// Levels: a marker with min 2 opens one named by its label; any other
// marker closes the innermost open level, and is allowed with none open.
ChainScan scan_chain(std::span<const std::uint8_t> bytes);

}  // namespace phone::bcfg
