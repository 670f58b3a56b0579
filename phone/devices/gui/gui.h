// Windows, menus, the screen and the idle screen of the phone.
//
// The window stack runs bottom (the idle screen) to top; the window on top
// has the focus and receives the key presses (message 403, the key code in
// the sub-message). A program's window is driven through the method table
// of its record; menus and the idle screen are drawn by the phone. Menu
// keys: keys::kUp / keys::kDown (platform/keys.h) move the current item.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "phone/lib/display/canvas.h"
#include "phone/lib/display/font_set.h"
#include "phone/devices/gui/menu_events.h"
#include "phone/devices/gui/window_stack.h"
#include "platform/records.h"

namespace phone {

class Phone;
struct Program;

namespace gui {
class IdleScreen;
class ImageCache;
class Menu;
class Palette;
class Screen;
}  // namespace gui

class Gui {
 public:
  explicit Gui(Phone& phone);
  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // ---- the screen
  std::uint32_t screen_address() const;
  // A canvas over the screen, for drawing; short-lived.
  display::Canvas canvas();
  // The same, for a program's drawing service that will change at most
  // `area`. While the idle screen is in front, its picture comes back
  // under what programs drew before, at their first drawing after a
  // message has arrived (else at the message's end), and the area is
  // remembered for the next time.
  display::Canvas program_canvas(const display::Box& area);
  std::vector<std::uint16_t> screen_pixels() const;
  std::uint16_t pixel(int x, int y) const;
  bool save_screenshot(const std::filesystem::path& file) const;
  // Goes up with every paint of the screen.
  std::uint64_t screen_generation() const;
  void note_painted();
  // Null when the font cannot be loaded; the log says so once.
  const display::FontSet* fonts();
  gui::ImageCache& images() { return *images_; }
  std::uint32_t palette_colour(int index) const;

  // ---- windows
  struct WindowInfo {
    int id;
    gui::WindowKind kind;
    std::uint32_t record;
    int owner;
    std::string program;
    bool focused;
  };
  std::vector<WindowInfo> windows() const;  // bottom to top
  int top_id() const;
  std::uint32_t top_record() const;  // 0 when no window is open
  bool is_on_top(int id) const;
  // CreateGui: a program's window record; its id, 0 when refused.
  int create_window(std::uint32_t record);
  // Closes a window as a key result of 1 does: close method, release
  // method, out of the stack, focus and redraw of the new top, message 152.
  bool close_window(int id);
  // Draws the window on top; afterwards the screen holds its picture. The
  // idle screen, when its picture is already showing, keeps it (with what
  // programs drew on it): that is restored only where programs drew, when
  // they draw again after the next message (or at its end when none
  // does), and its clock only when the minute changes.
  void redraw_top();
  int idle_check() const { return idle_check_; }
  void set_idle_check(int value) { idle_check_ = value; }
  int idle_window_id() const { return idle_window_id_; }
  int idle_machine_id() const;
  gui::IdleScreen& idle_screen() { return *idle_; }

  // ---- menus (the menu services build their items through menu_at)
  // Opens a menu window on the record the service prepared; its id.
  int open_menu(std::uint32_t record, std::uint32_t desc, std::uint32_t header, int start, int count,
                std::uint32_t user);
  // The open menu whose record is `record`; a fault of `service` when none.
  gui::Menu* menu_at(std::uint32_t record, const char* service);

  struct MenuItemView {
    std::u16string line1, line2;
    int icon;
  };
  struct MenuView {
    int current = 0;
    int count = 0;
    std::vector<MenuItemView> items;
  };
  // What a menu window shows now; nullopt when `id` is not a menu.
  std::optional<MenuView> menu_view(int id);

  // ---- observers
  struct Frame {
    std::uint64_t tick;
    int top_id;
    gui::WindowKind kind;
    bool top_changed;  // a window opened or closed since the last frame
  };
  // Called after every picture of the top window the phone draws.
  void add_frame_observer(std::function<void(const Frame&)> observer);

 private:
  void on_message(const Message& msg, std::uint32_t msg_addr);
  void on_message_done();
  void on_time(std::uint64_t tick);
  void update_idle_clock();
  void on_unload(Program& p);
  void deliver_key(std::uint32_t msg_addr);
  void menu_key(int id, std::uint32_t msg_addr);
  void focus_top();
  void set_focus(int id, bool focused);
  void paint_top(bool top_changed, bool keep_idle_picture = false);
  void paint_menu(int id);
  void rebuild_items(int id);
  void call_menu_hook(int id, int event);
  void remove_window(int id, bool announce);
  std::string program_name(int owner);

  Phone& phone_;
  std::unique_ptr<gui::Screen> screen_;
  std::unique_ptr<gui::Palette> palette_;
  std::unique_ptr<gui::ImageCache> images_;
  std::unique_ptr<gui::IdleScreen> idle_;
  gui::WindowStack stack_;
  std::vector<std::function<void(const Frame&)>> observers_;
  std::set<int> closing_;
  std::uint32_t key_msg_ = 0;  // the GuiMsg a key method receives
  int idle_window_id_ = 0;
  int idle_check_ = 0;
  int redraw_depth_ = 0;
  bool font_failed_ = false;
  const display::FontSet* fonts_ = nullptr;  // the process's, once loaded
  bool top_changed_ = false;
  bool idle_current_ = false;  // the idle screen's picture is on the screen
  // Where programs drew over that picture, and whether a message has come
  // since, so that their next drawing starts from the picture again.
  display::Box idle_drawn_{};
  bool idle_restore_pending_ = false;
};

}  // namespace phone
