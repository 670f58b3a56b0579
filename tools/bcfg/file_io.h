// Reading a settings file whole, and replacing one so that a reader sees
// either the old bytes or the new ones, never a half-written file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "phone/lib/bcfg/result.h"

namespace bcfg_cli {

// Anything bigger is not a settings file; refusing it keeps a stray path
// (a device, a huge file) from being read into memory.
inline constexpr std::size_t kMaxFileSize = 1 << 20;

phone::bcfg::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// The file a path names once its symbolic links are followed (the path
// itself when it is no link, or names nothing yet).
phone::bcfg::Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// Writes a temporary file in the same folder, flushes it and renames it
// over `path`. A symbolic link is written through: the temporary goes into
// its target's folder and replaces the target, and the link stays. On
// failure the file is untouched and the temporary removed.
phone::bcfg::Status write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace bcfg_cli
