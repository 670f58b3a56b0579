// The counters on the idle screen: drawn straight onto the screen, on every
// message the daemon receives, while the idle screen is in front.
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/ui/ui_internal.h"

namespace {

struct IdleRow {
  const char* label;
  int FeedRecord::*count;
  const int* enabled;
  const int* x;
  const int* y;
};

constinit const IdleRow kRows[6] = {
    {"Друзья", &FeedRecord::friends, &FRIENDS_ENABLED, &friends_x, &friends_y},
    {"Фото", &FeedRecord::photos, &PHOTOS_ENABLED, &photos_x, &photos_y},
    {"Сообщения", &FeedRecord::messages, &MESSAGES_ENABLED, &messages_x, &messages_y},
    {"События", &FeedRecord::events, &EVENTS_ENABLED, &events_x, &events_y},
    {"Видео", &FeedRecord::videos, &VIDEOS_ENABLED, &videos_x, &videos_y},
    {"Группы", &FeedRecord::groups, &GROUPS_ENABLED, &groups_x, &groups_y},
};

// The idle screen's window id follows the firmware's 40-byte head in its
// state-machine record, as in every machine that owns a window.
int idle_window_id(const CsmHead* idle) { return *reinterpret_cast<const int*>(idle + 1); }

bool idle_screen_on_top() {
  const CsmRoot* root = RootStateMachines();
  if (!root) return false;
  const CsmHead* idle = FindStateMachine(root->idle_id);
  if (!idle) return false;
  return IsGuiOnTop(idle_window_id(idle)) != 0;
}

}  // namespace

extern "C" {

void DrawIdleString(WideHeader* text, int x, int y) {
  const Color* brush = PaletteColor(23);
  int h = FontHeight(7);
  int w = TextWidth(text, 7);
  DrawText(text, x, y, x + w, y + h, 7, 0, &IDLE_COLORS, brush);
}

void IdleStep() {
  // Cheapest tests first: this runs on every message.
  if (INFO_ENABLED != 1) return;
  if (!idle_screen_on_top()) return;
  if (IdleCheck() != 0) return;
  if (!TopGui()) return;
  // Counters are read only once the daemon has its record.
  const FeedRecord* feed = feed_info;
  if (!feed) return;

  WideHeader* text = WideAlloc(100);
  if (!text) return;
  for (const IdleRow& row : kRows) {
    if (*row.enabled != 1) continue;
    FormatWide(text, "%t:%i", row.label, feed->*row.count);
    DrawIdleString(text, *row.x, *row.y);
  }
  WideFree(text);
}

}  // extern "C"
