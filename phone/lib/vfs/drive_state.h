// What a drive currently lets programs do. Tests and scripts switch these to
// reach the programs' failure paths.
#pragma once

#include <cstdint>
#include <optional>

namespace phone::vfs {

struct DriveState {
  // A missing drive behaves as if nothing on it exists.
  bool present = true;
  // Opens that would write or create fail; reads still work.
  bool read_only = false;
  // Opens and creates work, writes do not get their bytes.
  bool full = false;
  // With `full`: bytes that may still be written before writes fail. Empty
  // means nothing at all fits.
  std::optional<std::uint64_t> budget;
};

}  // namespace phone::vfs
