// Matching guest names against the names of host folder entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace phone::vfs {

// The Windows-1251 form of a host (UTF-8) name, or empty when the name has
// characters the phone cannot show: such entries are invisible to programs.
std::optional<std::string> guest_name_of(const std::string& host_name);

// The entry of `dir` whose name equals `guest_name` (Windows-1251) without
// regard to letter case. An exact spelling wins; among several that differ
// only in case the smallest host name is taken, so lookups are repeatable.
std::optional<std::filesystem::path> find_entry(const std::filesystem::path& dir,
                                                std::string_view guest_name);

// Whether `path` is `top` or lies below it; both must be canonical.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& top);

}  // namespace phone::vfs
