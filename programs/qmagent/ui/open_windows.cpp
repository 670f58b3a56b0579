// What the agent has open: its window machines (each with its canvas) and
// its menus. Menus are forgotten when the phone announces their closing
// (message 152), which every agent window machine sees.
#include "platform/svc.h"
#include "programs/qmagent/ui/ui_internal.h"

namespace {

// More agent windows or menus than this at once is not a case the user can
// make; one beyond it is simply not tracked.
constexpr int kMaxOpen = 16;

ui::AgentCsm* machines[kMaxOpen];
int machine_count = 0;

int menus[kMaxOpen];
int menu_count = 0;

// What waits for the last window machine to end (the image's release).
Callback after_last_window = nullptr;

// Closes one window through the phone's usual path (close method, release
// of its record, message 152), as a key result of 1 would.
void close_window(int gui_id) { CloseGui(gui_id); }

}  // namespace

namespace ui {

void note_window_machine(AgentCsm* record) {
  if (machine_count < kMaxOpen) machines[machine_count++] = record;
}

void forget_window_machine(AgentCsm* record) {
  // Kept in the order of creation, so the last one is the newest canvas.
  for (int i = 0; i < machine_count; ++i) {
    if (machines[i] != record) continue;
    for (int j = i + 1; j < machine_count; ++j) machines[j - 1] = machines[j];
    --machine_count;
    break;
  }
  if (machine_count == 0 && after_last_window) {
    Callback then = after_last_window;
    after_last_window = nullptr;
    then();
  }
}

void note_menu(int gui_id) {
  if (menu_count < kMaxOpen) menus[menu_count++] = gui_id;
}

void window_closed(int gui_id) {
  for (int i = 0; i < menu_count; ++i) {
    if (menus[i] != gui_id) continue;
    menus[i] = menus[--menu_count];
    if (MAIN_GUI_ID == gui_id && machine_count > 0) MAIN_GUI_ID = machines[machine_count - 1]->gui_id;
    release_unused_icon_paths();
    return;
  }
}

int open_menu_count() { return menu_count; }

bool call_after_last_window(Callback then) {
  if (machine_count == 0) return false;
  after_last_window = then;
  return true;
}

void close_open_windows() {
  // Newest first: menus stand above the canvases they were opened over.
  while (menu_count > 0) {
    int id = menus[--menu_count];
    close_window(id);
  }
  for (int i = machine_count - 1; i >= 0; --i) close_window(machines[i]->gui_id);
}

}  // namespace ui
