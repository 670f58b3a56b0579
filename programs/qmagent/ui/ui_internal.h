// What the files of ui/ share among themselves: the named entities of the
// alerts, the agent window, the popup and the menu, and the small record of
// what the agent has open, which the unload needs.
#pragma once

#include "platform/keys.h"
#include "platform/svc.h"
#include "platform/ticks.h"
#include "programs/qmagent/ui/ui.h"

extern "C" {
// Alerts.
extern int now_vibra_counter;
void Start_Vibration();
void Stop_Vibration();
void Play(const char* path, int volume);

// The agent window.
extern Rect Canvas;
extern GuiMethods gui_methods;
extern CsmDesc MAINCSM;
void UpdateCSMname2();
void maincsm_oncreate(CsmHead* data);
void maincsm_onclose(CsmHead* data);
int maincsm_onmessage(CsmHead* data, Message* msg);
void onCreate(GuiRecord* gui);
void onClose(GuiRecord* gui);
void onFocus(GuiRecord* gui);
void onUnfocus(GuiRecord* gui);
int OnKey(GuiRecord* gui, GuiMsg* msg);
int method8();
int method9();
void CloseGUI();

// The popup.
extern int step;
extern ImageHeader screen2;
void OnRedraw(GuiRecord* gui);
void DoScreen2();
void DrwImage(int x, int y, const ImageHeader* image, const Color* pen, const Color* brush);
void Animation();

// The service menu.
extern char* MENU_ICONS[10];
extern SoftKey menu_sk2[3];
extern SoftKeyTable menu_skt2;
extern const int menusoftkeys2[3];
extern MenuDesc contactlist_menu2;
extern MenuHeader contactlist_menuhdr2;
int OpenMenu();
void InitIcons(const char* folder);
char* MakeGlobalString(const char* first, const char* second);
void patch_header(MenuHeader* header);
void contactlist_menu_iconhndl2(void* menu, int index);
void contactlist_menu_ghook2(void* menu_gui, int event);
int contactlist_menu_onkey2(void* menu_gui, GuiMsg* msg);
void GotoURL(const char* url);

// The idle screen.
void DrawIdleString(WideHeader* text, int x, int y);
}

namespace ui {

// The key code of a key message: the sub-message of the UI message that its
// second word points to; -1 when the phone handed over no message.
inline int key_code(const GuiMsg* msg) {
  if (!msg || !msg->msg) return -1;
  return static_cast<int>(msg->msg->submess);
}

// The menu a menu host's onCreate opened during the current CreateGui; 0
// when it opened none.
extern int menu_opened_on_create;

// The agent window's state-machine record: the firmware's head, then the
// id of the canvas window.
struct AgentCsm {
  CsmHead head;
  int gui_id;
};
static_assert(sizeof(AgentCsm) == 44);

// What the agent has open right now (open_windows.cpp). The unload closes
// all of it, and the menu's picture paths may be released only while no
// menu is open.
void note_window_machine(AgentCsm* record);
void forget_window_machine(AgentCsm* record);
void note_menu(int gui_id);
// Message 152: a window closed; forgets it when it was one of our menus.
// When that menu was the agent's window in front, the canvas it stood over
// (the newest open one) is in front now.
void window_closed(int gui_id);
int open_menu_count();
// Closes every open menu, then every agent window, through the phone.
void close_open_windows();
// Keeps `then` to run when the last window machine has ended; false (and
// nothing kept) when none is open.
bool call_after_last_window(Callback then);

// Picture paths of menus no longer shown, released once no menu is open
// (service_menu.cpp); and everything at the unload.
void release_unused_icon_paths();
void release_icon_paths();
// The snapshot's pixels (popup.cpp), at the unload.
void release_snapshot();

}  // namespace ui
