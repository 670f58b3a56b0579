// The agent window: a second state machine with one full-screen canvas,
// either the popup (mode 1) or the host under the service menu (mode 2).
#include "programs/qmagent/agent/shared.h"
#include "platform/image_release.h"
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/ui/ui_internal.h"

extern "C" {

constinit int global_gui_mode = -1;
constinit int MAIN_GUI_ID = 0;
constinit Timer auto_close = {};
constinit Rect Canvas = {0, 0, 0, 0};

constinit GuiMethods gui_methods = {
    OnRedraw, onCreate, onClose, onFocus, onUnfocus, OnKey, nullptr, kill_data, method8, method9, nullptr,
};

constinit CsmDesc MAINCSM = {
    maincsm_onmessage,
    maincsm_oncreate,
    maincsm_onclose,
    sizeof(ui::AgentCsm),
    1,
    minus11,
    {maincsm_name_body, kWideMarker1, kWideMarker2, 0, 139, 0},
};

void UpdateCSMname2() { FormatWide(&MAINCSM.name, "%t", "Quillmora toolbar v1.0"); }

void CreateWindow(int mode) {
  // The firmware copies this into the new record; its content is not ours.
  static char scratch[sizeof(ui::AgentCsm)];
  global_gui_mode = mode;
  SchedLock();
  UpdateCSMname2();
  CreateStateMachine(&MAINCSM, scratch, 2);
  SchedUnlock();
}

void maincsm_oncreate(CsmHead* data) {
  auto* csm = reinterpret_cast<ui::AgentCsm*>(data);
  auto* gui = static_cast<GuiRecord*>(MemAlloc(sizeof(GuiRecord)));
  if (!gui) {
    // No window to show: end the machine rather than leave it empty.
    data->state = kCsmStateClose;
    return;
  }
  MemZero(gui, sizeof(GuiRecord));
  gui->canvas = &Canvas;
  gui->methods = &gui_methods;
  gui->release_fn = MemFreeAddress();
  int width = ScreenWidth();
  int height = ScreenHeight();
  Canvas = {0, 0, static_cast<std::int16_t>(width - 1), static_cast<std::int16_t>(height - 1)};
  data->state = 0;
  data->unk1 = 0;
  ui::note_window_machine(csm);
  ui::menu_opened_on_create = 0;
  int id = CreateGui(gui);
  // A menu host's onCreate has opened the menu over the canvas by now: the
  // menu, not the canvas, is the agent's window in front.
  MAIN_GUI_ID = ui::menu_opened_on_create ? ui::menu_opened_on_create : id;
  csm->gui_id = id;
}

void maincsm_onclose(CsmHead* data) { ui::forget_window_machine(reinterpret_cast<ui::AgentCsm*>(data)); }

int maincsm_onmessage(CsmHead* data, Message* msg) {
  if (msg->code == kMsgGuiClosed) {
    int closed = static_cast<int>(reinterpret_cast<std::intptr_t>(msg->data0));
    ui::window_closed(closed);
    if (closed == reinterpret_cast<ui::AgentCsm*>(data)->gui_id) data->state = kCsmStateClose;
  }
  return 1;
}

void onCreate(GuiRecord* gui) {
  if (global_gui_mode == 2) {
    MAIN_GUI_ID = OpenMenu();
    ui::menu_opened_on_create = MAIN_GUI_ID;
  }
  if (global_gui_mode == 1) {
    DoScreen2();
    TimerStart(&auto_close, ticks::from_minutes_by_seconds(MESSAGE_CLOSE_TIMEOUT), CloseGUI);
    step = 0;
    TimerStart(&anim, 21, Animation);
    RedrawTop();
  }
  gui->state = 1;
}

void onClose(GuiRecord* gui) {
  if (global_gui_mode == 1 && USE_MESSAGES == 1) TimerStop(&auto_close);
  gui->state = 0;
}

void onFocus(GuiRecord* gui) {
  FocusHint();
  gui->state = 2;
}

void onUnfocus(GuiRecord* gui) {
  if (gui->state == 2) gui->state = 1;
}

int OnKey(GuiRecord*, GuiMsg* msg) {
  RedrawTop();
  int key = ui::key_code(msg);
  if (key == keys::kRightSoft || key == keys::kRed) return 1;
  if (global_gui_mode == 1 && (key == keys::kLeftSoft || key == keys::kEnter)) {
    global_gui_mode = 2;
    MAIN_GUI_ID = OpenMenu();
  }
  return 0;
}

int method8() { return 0; }
int method9() { return 0; }

void CloseGUI() {
  SendMessage(UiTask, kMsgKeyPress, keys::kRed);
  TimerStop(&auto_close);
}

}  // extern "C"

namespace ui {

int menu_opened_on_create = 0;

}  // namespace ui
