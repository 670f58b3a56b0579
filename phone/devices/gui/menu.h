// A list menu's state: the program's descriptor and header, the items its
// item handler built, the current item, and the guest blocks the menu owns
// (items and their lines), which go when the items are rebuilt or the menu
// closes.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace phone {
class Heap;
}

namespace phone::gui {

struct MenuItem {
  std::uint32_t item = 0;   // what MenuAllocItem answered for it
  std::uint32_t line1 = 0;  // wide strings
  std::uint32_t line2 = 0;
  int icon = -1;            // entry of the icon table, -1 for none
};

class Menu {
 public:
  // Longer lists are cut: no menu of a phone this size needs more.
  static constexpr int kMaxItems = 256;

  Menu(std::uint32_t record, std::uint32_t desc, std::uint32_t header, int count, int start, std::uint32_t user);

  std::uint32_t record() const { return record_; }
  std::uint32_t desc() const { return desc_; }
  std::uint32_t header() const { return header_; }
  std::uint32_t user() const { return user_; }
  int count() const { return static_cast<int>(items_.size()); }
  int current() const { return current_; }
  // Moves by delta, stopping at the ends; true when the current item changed.
  bool move(int delta);

  // The first row shown, kept so that the current item stays in view.
  int first_visible(int rows);

  const std::vector<MenuItem>& items() const { return items_; }
  MenuItem* item(int index);
  // The item being built now (-1 outside the item handler).
  void set_building(int index) { building_ = index; }
  int building() const { return building_; }

  void own(std::uint32_t block) { owned_.push_back(block); }
  bool owns(std::uint32_t block) const;
  // Frees every block the menu owns and forgets the built items.
  void release(Heap& heap);

  // Icon tables by item record, and the last one set for any item.
  void set_icons(std::uint32_t item, std::uint32_t table);
  std::uint32_t icons_of(const MenuItem& item) const;

  // Binds an item record to its index (MenuSetItemText names both).
  int index_of_item(std::uint32_t item) const;

 private:
  std::uint32_t record_, desc_, header_, user_;
  std::vector<MenuItem> items_;
  int current_ = 0;
  int first_ = 0;
  int building_ = -1;
  std::vector<std::uint32_t> owned_;
  std::map<std::uint32_t, std::uint32_t> item_icons_;
  std::uint32_t icons_ = 0;
};

}  // namespace phone::gui
