// The stack of open windows, bottom (the idle screen) to top. Only the
// bookkeeping: who calls which window method lives in Gui.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace phone::gui {

class Menu;

enum class WindowKind {
  kCanvas,  // a program's window: its method table does the work
  kMenu,    // a list menu the phone draws
  kIdle,    // the phone's idle screen
};

struct Window {
  int id = 0;
  WindowKind kind = WindowKind::kCanvas;
  std::uint32_t record = 0;  // GuiRecord in guest memory (the program's, or the phone's for menus)
  int owner = 0;             // program id, kPhoneOwner for the idle screen
  std::string program;       // name for the event log
  bool focused = false;
  std::shared_ptr<Menu> menu;  // kMenu only
};

class WindowStack {
 public:
  // The new window goes on top; returns it.
  Window& push(Window w);
  // Takes a window out wherever it stands; false when there is none.
  bool remove(int id);

  Window* find(int id);
  Window* by_record(std::uint32_t record);
  Window* top() { return list_.empty() ? nullptr : &list_.back(); }
  const std::vector<Window>& list() const { return list_; }
  std::vector<int> ids_of_owner(int owner) const;

  int next_id() { return next_id_++; }

 private:
  std::vector<Window> list_;
  int next_id_ = 1;
};

}  // namespace phone::gui
