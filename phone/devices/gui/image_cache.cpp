/*
 * Finds the file behind a guest path and decodes it only when its size or modification time
 * differs from the remembered entry. Failed decodes are remembered too, so a broken file is not
 * tried at each drawing.
 */
#include "phone/devices/gui/image_cache.h"

#include <system_error>

#include "phone/lib/display/png_io.h"
#include "phone/firmware/program_table/program_table.h"

namespace phone::gui {

std::shared_ptr<const display::Image> ImageCache::load(const std::string& guest_path) {
  auto file = programs_.resolve_path(guest_path);
  if (!file) return nullptr;
  std::error_code ec;
  auto mtime = std::filesystem::last_write_time(*file, ec);
  if (ec) return nullptr;
  auto bytes = std::filesystem::file_size(*file, ec);
  if (ec) return nullptr;
  auto it = entries_.find(*file);
  if (it != entries_.end() && it->second.mtime == mtime && it->second.bytes == bytes) return it->second.image;
  // The whole cache is dropped at once; pictures already handed out live on through their shared
  // pointers.
  if (entries_.size() >= kMaxEntries) entries_.clear();
  std::shared_ptr<const display::Image> image;
  if (auto decoded = display::load_png(*file)) image = std::make_shared<const display::Image>(std::move(*decoded));
  entries_[*file] = Entry{mtime, bytes, image};
  return image;
}

}  // namespace phone::gui
