// The service menu: seven items (the user's page and the six counted
// sections), a header with a picture, and three soft keys.
#include "programs/qmagent/agent/shared.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/ui/login_link.h"
#include "programs/qmagent/ui/ui_internal.h"

namespace {

constexpr int kItems = 7;
constexpr int kIcons = 8;  // the header's picture and one per item

constexpr const char* kIconFiles[kIcons] = {
    "img\\caption.png", "img\\page.png",   "img\\friends.png", "img\\messages.png",
    "img\\events.png",  "img\\photos.png", "img\\videos.png",  "img\\groups.png",
};

constexpr const char* kTitles[kItems] = {
    "Моя страница", "Мои друзья", "Мои сообщения", "Мои события", "Мои фото", "Мои видео", "Мои группы",
};

constexpr const char* kSecondLines[kItems] = {
    "Перейти",         "Заявки в друзья",    "Новые сообщения",      "Приглашения",
    "Новые фото со мной", "Новые видео со мной", "Приглашения в группы",
};

// The counter an item shows; item 0 has none.
int item_counter(int index) {
  const FeedRecord* feed = feed_info;
  if (!feed) return 0;
  switch (index) {
    case 1: return feed->friends;
    case 2: return feed->messages;
    case 3: return feed->events;
    case 4: return feed->photos;
    case 5: return feed->videos;
    case 6: return feed->groups;
    default: return 0;
  }
}

int text_length(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// Picture paths that an open menu may still read: they wait here until no
// menu is open. The table grows on the heap when needed.
char** retired_paths = nullptr;
int retired_count = 0;
int retired_capacity = 0;

bool make_room_for_retired(int more) {
  if (retired_count + more <= retired_capacity) return true;
  int capacity = retired_capacity ? retired_capacity * 2 : 4 * kIcons;
  while (capacity < retired_count + more) capacity *= 2;
  auto** bigger = static_cast<char**>(MemAlloc(static_cast<unsigned>(capacity) * sizeof(char*)));
  if (!bigger) return false;
  for (int i = 0; i < retired_count; ++i) bigger[i] = retired_paths[i];
  if (retired_paths) MemFree(retired_paths);
  retired_paths = bigger;
  retired_capacity = capacity;
  return true;
}

void free_retired_paths() {
  for (int i = 0; i < retired_count; ++i) MemFree(retired_paths[i]);
  retired_count = 0;
  if (retired_paths) MemFree(retired_paths);
  retired_paths = nullptr;
  retired_capacity = 0;
}

// The login link with the e-mail and the password percent-encoded; large
// enough for both at their 127-byte limit, so it is never cut.
char login_link[ui::kLoginLinkSize];

}  // namespace

extern "C" {

constinit char* MENU_ICONS[10] = {};

constinit SoftKey menu_sk2[3] = {
    {0x0018, 0, {.text = "Открыть"}},
    {0x0001, 0, {.text = "Выйти"}},
    {0x003D, 0, {.number = 0x7FFFC0FB}},
};

constinit SoftKeyTable menu_skt2 = {menu_sk2, 0};

constinit const int menusoftkeys2[3] = {0, 1, 2};

constinit MenuDesc contactlist_menu2 = {
    8,
    contactlist_menu_onkey2,
    contactlist_menu_ghook2,
    nullptr,
    menusoftkeys2,
    &menu_skt2,
    0x11,
    contactlist_menu_iconhndl2,
    nullptr,
    nullptr,
    0,
    1,
};

constinit MenuHeader contactlist_menuhdr2 = {{0, 0, 0, 0}, MENU_ICONS, "Quillmora", 0x7FFF};

char* MakeGlobalString(const char* first, const char* second) {
  int a = text_length(first);
  int b = text_length(second);
  auto* s = static_cast<char*>(MemAlloc(static_cast<unsigned>(a + b + 1)));
  if (!s) return nullptr;
  for (int i = 0; i < a; ++i) s[i] = first[i];
  for (int i = 0; i < b; ++i) s[a + i] = second[i];
  s[a + b] = 0;
  return s;
}

void InitIcons(const char* folder) {
  // The set being replaced: released now when no menu is open, else kept
  // until the last open menu has closed.
  char* replaced[kIcons];
  for (int i = 0; i < kIcons; ++i) replaced[i] = MENU_ICONS[i];
  bool keep = ui::open_menu_count() > 0;
  // Nowhere to keep the old set: the menu opens with it rather than leak.
  if (keep && !make_room_for_retired(kIcons)) return;

  for (int i = 0; i < kIcons; ++i) MENU_ICONS[i] = MakeGlobalString(folder, kIconFiles[i]);

  for (int i = 0; i < kIcons; ++i) {
    if (!replaced[i]) continue;
    if (keep) {
      retired_paths[retired_count++] = replaced[i];
    } else {
      MemFree(replaced[i]);
    }
  }
}

void patch_header(MenuHeader* header) {
  int width = ScreenWidth();
  int height = HeaderHeight();
  header->rc = {0, 0, static_cast<std::int16_t>(width - 1), static_cast<std::int16_t>(height - 1)};
}

int OpenMenu() {
  char folder[256];
  int n = 0;
  // The setting holds at most 127 bytes, even when its terminator is lost.
  while (n < 127 && folder_name[n]) {
    folder[n] = folder_name[n];
    ++n;
  }
  folder[n] = 0;
  InitIcons(folder);
  patch_header(&contactlist_menuhdr2);
  contactlist_menuhdr2.icons = MENU_ICONS;
  int id = MenuCreate(0, 0, &contactlist_menu2, &contactlist_menuhdr2, 0, kItems);
  if (id) ui::note_menu(id);
  return id;
}

void contactlist_menu_iconhndl2(void* menu, int index) {
  if (index < 0 || index >= kItems) return;
  void* item = MenuAllocItem(menu);
  WideHeader* line1 = MenuAllocText(menu, 40);
  WideHeader* line2 = MenuAllocText(menu, 40);
  if (!item || !line1 || !line2) return;

  int n = item_counter(index);
  if (index != 0 && n >= 1) {
    FormatWide(line1, "%t (%i)", kTitles[index], n);
  } else {
    FormatWide(line1, "%t", kTitles[index]);
  }
  FormatWide(line2, "%t", kSecondLines[index]);
  MenuSetIconArray(menu, item, MENU_ICONS);
  MenuSetItemText(menu, item, line1, line2, index);
  MenuSetItemIcon(menu, index, index + 1);
}

void contactlist_menu_ghook2(void* menu_gui, int) {
  int current = MenuCurrentItem(menu_gui);
  menu_sk2[0].label.text = current >= 1 ? "Обновить" : "Перейти";
}

int contactlist_menu_onkey2(void* menu_gui, GuiMsg* msg) {
  int key = ui::key_code(msg);
  if (key == keys::kRightSoft || key == keys::kRed) {
    // The agent window under the menu closes on the same key.
    SendMessage(UiTask, kMsgKeyPress, keys::kRed);
    return 1;
  }
  int current = MenuCurrentItem(menu_gui);
  if (key == keys::kEnter || key == keys::kLeft) {
    if (current == 0 && ui::build_login_link(login_link, sizeof(login_link))) GotoURL(login_link);
    return 1;
  }
  if (key == keys::kLeftSoft && current >= 1) {
    mode = answer_format::kModeFeed;
    do_start_connection();
    MenuHint();
  }
  return 0;
}

void GotoURL(const char* url) {
  char path[256];
  FormatText(path, "%sCache\\open.url", folder_name);
  unsigned err = 0;
  // Created when missing, emptied when present: the file holds this link only.
  int fd = FileOpen(path, kOpenBinary | kOpenCreate | kOpenTruncate | kOpenReadWrite, kModeRead, &err);
  FileWrite(fd, url, static_cast<unsigned>(TextLength(url)), &err);
  FileClose(fd, &err);
  RunFile(path);
}

}  // extern "C"

namespace ui {

void release_unused_icon_paths() {
  if (open_menu_count() == 0) free_retired_paths();
}

void release_icon_paths() {
  free_retired_paths();
  for (int i = 0; i < kIcons; ++i) {
    if (MENU_ICONS[i]) MemFree(MENU_ICONS[i]);
    MENU_ICONS[i] = nullptr;
  }
}

}  // namespace ui
