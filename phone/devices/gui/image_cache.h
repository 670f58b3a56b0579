// Pictures from the phone's drives, decoded once and kept while the file
// stays the same (same size and modification time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "phone/lib/display/image.h"

namespace phone {
class ProgramTable;
}

namespace phone::gui {

class ImageCache {
 public:
  explicit ImageCache(ProgramTable& programs) : programs_(programs) {}

  // The picture at a guest path (8-bit, Windows-1251), or null when the
  // file is missing, unreadable or not a PNG.
  std::shared_ptr<const display::Image> load(const std::string& guest_path);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::filesystem::file_time_type mtime;
    std::uintmax_t bytes = 0;
    std::shared_ptr<const display::Image> image;  // null: the file did not decode
  };
  // A program that draws many different files must not grow this forever.
  static constexpr std::size_t kMaxEntries = 64;

  ProgramTable& programs_;
  std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace phone::gui
