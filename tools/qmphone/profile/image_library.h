// The debug information of the images that ran, read once per file. A
// program's file is the one the runner installed it from, else the copy on
// the phone's drive.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tools/qmphone/profile/image_debug_info.h"

namespace phone {
struct Program;
}

namespace qmphone {

class ImageLibrary {
 public:
  using Locator = std::function<std::filesystem::path(const phone::Program&)>;
  explicit ImageLibrary(Locator locate) : locate_(std::move(locate)) {}

  struct Entry {
    std::filesystem::path image;
    std::shared_ptr<const ImageDebugInfo> info;  // nullptr when unreadable
    std::string error;                           // why, then
  };
  const Entry& of(const phone::Program& program) { return file(locate_(program)); }
  const Entry& file(const std::filesystem::path& image);

 private:
  Locator locate_;
  std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace qmphone
