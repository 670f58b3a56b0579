// What the agent shows and how it alerts: the alert step, the agent window
// with its popup and menu, and the idle-screen counters.
#pragma once

#include "platform/records.h"
#include "platform/svc.h"

extern "C" {
// After a feed answer's change detection: vibration, sound and popup.
void AlertStep();
// Step 3 of the daemon's dispatch, for every message.
void IdleStep();
// Opens an agent window: 1 the popup, 2 the menu host.
void CreateWindow(int mode);
// At the daemon's close: closes what the program has open on the screen,
// stops the window timers, switches the motor off and frees what the
// windows kept, so nothing of the image runs after the unload. A window
// machine ends only when the phone announces its closed canvas: while one
// is open, 1 is returned and `after_last_window` runs once the last has
// ended; with none open, 0 and the callback is not kept.
int UiShutdown(Callback after_last_window);

extern int global_gui_mode;
extern int MAIN_GUI_ID;
extern Timer vibra;
extern Timer auto_close;
extern Timer anim;
}
