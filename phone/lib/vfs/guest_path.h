// Guest paths: Windows-1251 bytes such as "4:\ZBin\etc\Quillmora.bcfg".
// Parsing refuses everything that could name something outside a drive, so
// the host side only ever sees plain names below a drive folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phone::vfs {

struct GuestPath {
  int drive = 0;
  // Names between the separators, still in Windows-1251.
  std::vector<std::string> components;
  // The text ended in "\": it names a folder. Folder settings are written
  // that way and file names get appended to them.
  bool names_folder = false;
};

// Empty for anything but "D:" or "D:\name\name...", D a decimal digit: no
// empty names, no "." or "..", no "/" and no NUL byte anywhere.
std::optional<GuestPath> parse_guest_path(std::string_view text);

// "D:\a\b" for a drive and its names (Windows-1251).
std::string format_guest_path(int drive, const std::vector<std::string>& components);

}  // namespace phone::vfs
