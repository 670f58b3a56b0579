/*
 * Keeps open windows in a vector whose last element is the top, and finds them by linear search.
 * Pushing or removing can move elements, so pointers and references handed out earlier must not be
 * kept across either.
 */
#include "phone/devices/gui/window_stack.h"

#include <algorithm>

namespace phone::gui {

Window& WindowStack::push(Window w) {
  list_.push_back(std::move(w));
  return list_.back();
}

bool WindowStack::remove(int id) {
  auto it = std::find_if(list_.begin(), list_.end(), [id](const Window& w) { return w.id == id; });
  if (it == list_.end()) return false;
  list_.erase(it);
  return true;
}

Window* WindowStack::find(int id) {
  for (auto& w : list_)
    if (w.id == id) return &w;
  return nullptr;
}

Window* WindowStack::by_record(std::uint32_t record) {
  // Zero is the value of a window without a record, so it must not match one.
  if (!record) return nullptr;
  for (auto& w : list_)
    if (w.record == record) return &w;
  return nullptr;
}

// Returns ids rather than pointers, so the caller can remove windows while walking the result.
std::vector<int> WindowStack::ids_of_owner(int owner) const {
  std::vector<int> out;
  for (const auto& w : list_)
    if (w.owner == owner) out.push_back(w.id);
  return out;
}

}  // namespace phone::gui
