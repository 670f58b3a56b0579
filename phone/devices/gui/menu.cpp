/*
 * Does the index arithmetic for the current item and the scroll position, and keeps the list of
 * heap blocks to free. The number of rows is set at construction; release() blanks the rows but
 * keeps their number and the current item, so a rebuild fills the same slots.
 */
#include "phone/devices/gui/menu.h"

#include <algorithm>

#include "phone/machine/heap.h"

namespace phone::gui {

Menu::Menu(std::uint32_t record, std::uint32_t desc, std::uint32_t header, int count, int start,
           std::uint32_t user)
    : record_(record), desc_(desc), header_(header), user_(user) {
  items_.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxItems)));
  // An empty list is handled apart, because its upper bound of -1 would lie below the lower one.
  current_ = items_.empty() ? 0 : std::clamp(start, 0, this->count() - 1);
}

bool Menu::move(int delta) {
  if (items_.empty()) return false;
  int next = std::clamp(current_ + delta, 0, count() - 1);
  if (next == current_) return false;
  current_ = next;
  return true;
}

int Menu::first_visible(int rows) {
  rows = std::max(rows, 1);
  if (current_ < first_) first_ = current_;
  // Scrolls just far enough: with 10 items, 4 rows and item 6 current, first_ goes from 0 to 3 and
  // rows 3 to 6 show.
  if (current_ >= first_ + rows) first_ = current_ - rows + 1;
  first_ = std::clamp(first_, 0, std::max(0, count() - rows));
  return first_;
}

MenuItem* Menu::item(int index) {
  if (index < 0 || index >= count()) return nullptr;
  return &items_[static_cast<std::size_t>(index)];
}

bool Menu::owns(std::uint32_t block) const { return std::find(owned_.begin(), owned_.end(), block) != owned_.end(); }

void Menu::release(Heap& heap) {
  for (std::uint32_t b : owned_) heap.free(b);
  owned_.clear();
  item_icons_.clear();
  for (auto& it : items_) it = MenuItem{};
}

void Menu::set_icons(std::uint32_t item, std::uint32_t table) {
  // A table set for item 0 becomes only the fallback for items without their own.
  if (item) item_icons_[item] = table;
  icons_ = table;
}

std::uint32_t Menu::icons_of(const MenuItem& item) const {
  auto it = item_icons_.find(item.item);
  return it != item_icons_.end() ? it->second : icons_;
}

int Menu::index_of_item(std::uint32_t item) const {
  // Rows not yet built hold 0, so searching for 0 would wrongly match one of them.
  if (!item) return -1;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].item == item) return static_cast<int>(i);
  return -1;
}

}  // namespace phone::gui
