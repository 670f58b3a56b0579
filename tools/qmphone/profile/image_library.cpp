/*
 * Looks an image up by path and reads it on the first request; a failure is kept like a success,
 * so an unreadable file is not tried again.
 */
#include "tools/qmphone/profile/image_library.h"

namespace qmphone {

const ImageLibrary::Entry& ImageLibrary::file(const std::filesystem::path& image) {
  auto it = entries_.find(image);
  if (it != entries_.end()) return it->second;
  Entry e;
  e.image = image;
  auto read = ImageDebugInfo::read(image);
  if (auto* info = std::get_if<ImageDebugInfo>(&read))
    e.info = std::make_shared<const ImageDebugInfo>(std::move(*info));
  else
    e.error = std::get<std::string>(read);
  // Map nodes do not move, so references returned earlier stay valid as entries are added.
  return entries_.emplace(image, std::move(e)).first->second;
}

}  // namespace qmphone
