// The agent's screen side at the daemon's close: nothing of the image may
// run once it is released, so its windows close now, while the image is
// still there, and its timers stop.
#include "programs/qmagent/ui/ui_internal.h"

extern "C" int UiShutdown(Callback after_last_window) {
  ui::close_open_windows();
  TimerStop(&auto_close);
  TimerStop(&anim);
  // A close during a vibration pulse would leave the motor running.
  SetVibration(0);
  ui::release_snapshot();
  ui::release_icon_paths();
  return ui::call_after_last_window(after_last_window) ? 1 : 0;
}
