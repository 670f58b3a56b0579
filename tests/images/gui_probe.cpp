// A small program that drives the phone's windows, menus and drawing the
// way the agent does: canvas windows with a method table released through
// kill_data, a list menu built by an item handler, text, frames, pictures
// and a snapshot of the screen. The tests call its functions by name and
// read its globals.
#include "platform/image_release.h"
#include "platform/svc.h"

extern "C" {

// Every window method notes a letter and the window's number:
// C create, F focus, U unfocus, R redraw, K key, X close.
char order[256];
int order_len;
int last_key;
int close_key = 12;     // the key on which a window's key method returns 1
int keys_seen;
Rect canvas_rect[3];
GuiRecord* windows[3];
int window_ids[3];
int open_menu_on_create;  // window 1's create method opens the menu, as the menu host does
int menu_id;

// Menu state.
int items_built;
int hook_calls;
int hook_last_event;
int hook_current;
int menu_keys_seen;
int menu_close_key = 12;
int menu_item_count = 7;
int friends = 3;
char* icons[10];
char icon_folder[128];

int main() { return 0; }

static void note(char c, int n) {
  if (order_len < 250) {
    order[order_len++] = c;
    order[order_len++] = (char)('0' + n);
  }
}

int probe_open_menu(int start);

static int index_of(GuiRecord* g) {
  for (int i = 0; i < 3; ++i)
    if (windows[i] == g) return i;
  return 9;
}

// Each window paints its own colour over the whole screen, so a test can
// tell from the pixels which one drew last.
static const Color window_colours[3] = {{255, 0, 0, 100}, {0, 255, 0, 100}, {0, 0, 255, 100}};

static void on_redraw(GuiRecord* g) {
  int i = index_of(g);
  note('R', i);
  if (i < 3) DrawRoundedFrame(0, 0, 131, 175, 0, 0, 0, &window_colours[i], &window_colours[i]);
}
static void on_create(GuiRecord* g) {
  note('C', index_of(g));
  g->state = 1;
  if (open_menu_on_create && index_of(g) == 1) probe_open_menu(0);
}
static void on_close(GuiRecord* g) {
  note('X', index_of(g));
  g->state = 0;
}
static void on_focus(GuiRecord* g) {
  note('F', index_of(g));
  FocusHint();
  g->state = 2;
}
static void on_unfocus(GuiRecord* g) {
  note('U', index_of(g));
  if (g->state == 2) g->state = 1;
}
static int on_key(GuiRecord* g, GuiMsg* m) {
  note('K', index_of(g));
  last_key = (int)m->msg->submess;
  ++keys_seen;
  return last_key == close_key ? 1 : 0;
}
static int method_zero() { return 0; }

constinit const GuiMethods methods = {on_redraw, on_create, on_close,   on_focus,    on_unfocus, on_key,
                                      nullptr,   kill_data, method_zero, method_zero, nullptr};

int probe_open(int i) {
  GuiRecord* g = (GuiRecord*)MemAlloc(sizeof(GuiRecord));
  MemZero(g, sizeof(GuiRecord));
  canvas_rect[i].x1 = 0;
  canvas_rect[i].y1 = 0;
  canvas_rect[i].x2 = (short)(ScreenWidth() - 1);
  canvas_rect[i].y2 = (short)(ScreenHeight() - 1);
  g->canvas = &canvas_rect[i];
  g->methods = &methods;
  g->release_fn = MemFreeAddress();
  windows[i] = g;
  window_ids[i] = CreateGui(g);
  return window_ids[i];
}

int probe_on_top(int id) { return IsGuiOnTop(id); }
GuiRecord* probe_top() { return TopGui(); }
void probe_redraw() { RedrawTop(); }
int probe_idle_check() { return IdleCheck(); }

// The agent's way to the idle screen: root record, the idle machine's
// record, its last word, IsGuiOnTop.
int probe_idle_on_top() {
  CsmRoot* root = RootStateMachines();
  CsmHead* idle = FindStateMachine(root->idle_id);
  if (!idle) return -1;
  int* last = (int*)((char*)idle + idle->desc->datasize - 4);
  return IsGuiOnTop(*last) && IdleCheck() == 0 && TopGui() != nullptr;
}

// ---- the menu

static void item_handler(void* menu, int index) {
  ++items_built;
  void* item = MenuAllocItem(menu);
  WideHeader* l1 = MenuAllocText(menu, 40);
  WideHeader* l2 = MenuAllocText(menu, 40);
  if (index == 1 && friends >= 1)
    FormatWide(l1, "%t (%i)", "Мои друзья", friends);
  else
    FormatWide(l1, "%t %i", "Пункт", index);
  FormatWide(l2, "%t", "Вторая строка");
  MenuSetIconArray(menu, item, icons);
  MenuSetItemText(menu, item, l1, l2, index);
  MenuSetItemIcon(menu, index, index + 1);
}

constinit SoftKey menu_sk[3] = {{0x18, 0, {"Открыть"}}, {0x01, 0, {"Выйти"}}, {0x3D, 0, {.number = 0x7FFFC0FB}}};
static const SoftKeyTable menu_skt = {menu_sk, 0};
static const int menu_softkeys[3] = {0, 1, 2};

static void menu_hook(void* gui, int event) {
  ++hook_calls;
  hook_last_event = event;
  hook_current = MenuCurrentItem(gui);
  menu_sk[0].label.text = hook_current >= 1 ? "Обновить" : "Перейти";
}

static int menu_onkey(void* gui, GuiMsg* m) {
  (void)gui;
  ++menu_keys_seen;
  last_key = (int)m->msg->submess;
  if (last_key == 1) MenuHint();
  return last_key == menu_close_key ? 1 : 0;
}

constinit const MenuDesc menu_desc = {8,       menu_onkey, menu_hook, nullptr, menu_softkeys, &menu_skt, 0x11,
                                      item_handler, nullptr, nullptr,   0,       1};
MenuHeader menu_header = {{0, 0, 131, 23}, nullptr, "Quillmora", 0x7FFF};

static char* join(const char* a, const char* b) {
  char* s = (char*)MemAlloc(TextLength(a) + TextLength(b) + 1);
  TextCopy(s, a);
  TextAppend(s, b);
  return s;
}

// Picture paths: entry 0 for the header, entry i + 1 for item i.
void probe_set_icons(const char* folder) {
  static const char* const names[8] = {"caption.png", "i0.png", "i1.png", "i2.png",
                                       "i3.png",      "i4.png", "i5.png", "i6.png"};
  for (int i = 0; i < 8; ++i) {
    if (icons[i]) MemFree(icons[i]);
    icons[i] = join(folder, names[i]);
  }
}

void probe_free_icons() {
  for (int i = 0; i < 8; ++i) {
    if (icons[i]) MemFree(icons[i]);
    icons[i] = nullptr;
  }
}

int probe_open_menu(int start) {
  menu_header.icons = icons;
  menu_id = MenuCreate(0, 0, &menu_desc, &menu_header, start, menu_item_count);
  return menu_id;
}

// ---- drawing

static const Color black = {0, 0, 0, 100};
static const Color white = {255, 255, 255, 100};
WideHeader* text;
int text_w;
int text_h;

void probe_draw_text(int x, int y, int transparent) {
  if (!text) text = WideAlloc(64);
  FormatWide(text, "%t", "Жёлтый ЩИТ");
  text_h = FontHeight(7);
  text_w = TextWidth(text, 7);
  DrawText(text, x, y, x + text_w, y + text_h, 7, 0, &black, transparent ? PaletteColor(23) : &white);
}

void probe_frame(int x1, int y1, int x2, int y2, const Color* c) { DrawRoundedFrame(x1, y1, x2, y2, 3, 3, 0, c, c); }

int probe_draw_file(int x, int y, const char* path) { return DrawImageFile(x, y, path); }

ImageHeader snapshot = {0, 0, kImageFormatRgb565, nullptr};

void probe_snapshot() {
  int w = ScreenWidth(), h = ScreenHeight();
  unsigned size = (unsigned)(w * h * 2);
  if (snapshot.bitmap) MemFree((void*)snapshot.bitmap);
  snapshot.width = (unsigned char)w;
  snapshot.height = (unsigned char)h;
  snapshot.bitmap = (const unsigned char*)MemAlloc(size);
  MemCopy((void*)snapshot.bitmap, ScreenBufferAddress(), size);
}

void probe_draw_image(int x, int y, const ImageHeader* img) {
  Rect r;
  DrawObject obj;
  RectFromXYWH(&r, x, y, img->width, img->height);
  DrawObjectSetImage(&obj, &r, 0, img);
  DrawObjectSetColors(&obj, nullptr, nullptr);
  DrawObjectRender(&obj);
}

void probe_draw_snapshot() { probe_draw_image(0, 0, &snapshot); }

void probe_free_snapshot() {
  if (snapshot.bitmap) MemFree((void*)snapshot.bitmap);
  snapshot.bitmap = nullptr;
}

// A state machine that writes onto the idle screen while it handles each
// message, as the agent's idle counters do.
int idle_writes;
static const Color idle_pen = {255, 255, 0, 100};
static int writer_onmessage(CsmHead*, Message*) {
  if (probe_idle_on_top() == 1) {
    ++idle_writes;
    DrawRoundedFrame(10, 100, 30, 110, 0, 0, 0, &idle_pen, &idle_pen);
  }
  return 1;
}
static void writer_oncreate(CsmHead*) {}
static void writer_onclose(CsmHead*) {}
static const int writer_states[1] = {-11};
static unsigned short writer_name_body[8];
constinit const CsmDesc writer_desc = {
    writer_onmessage, writer_oncreate, writer_onclose, 44, 1, writer_states,
    {writer_name_body, kWideMarker1, kWideMarker2, 0, 7, 0}};

int probe_start_idle_writer() {
  char scratch[44];
  return CreateStateMachine(&writer_desc, scratch, 0);
}

void probe_release() { RunInWorker(image_release); }
}
