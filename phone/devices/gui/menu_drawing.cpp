/*
 * Paints a menu in three bands, top to bottom: header, item list, soft-key bar. draw_menu clips
 * the header box to the canvas, starts the list just under it and paints the bar last, so the bar
 * covers a header that reaches down too far. Guest addresses are checked before a record is read
 * and text faults become empty results, so an unreadable piece is left out while the rest is still
 * painted. Fonts may be null: backgrounds, pictures and symbols are then drawn without text. The
 * row-height function is shared by the painting and by the visible-row count, which keeps the two
 * in step.
 */
#include "phone/devices/gui/menu_drawing.h"

#include <algorithm>
#include <optional>
#include <string>

#include "phone/lib/text/cp1251.h"
#include "phone/lib/display/font_sizes.h"
#include "phone/devices/gui/image_cache.h"
#include "phone/devices/gui/menu.h"
#include "phone/phone.h"
#include "phone/devices/gui/screen_metrics.h"

namespace phone::gui {

namespace {
using display::Rgba;

constexpr Rgba kHeaderBrush{16, 48, 112, 100};
constexpr Rgba kWhite{255, 255, 255, 100};
constexpr Rgba kBlack{0, 0, 0, 100};
constexpr Rgba kListBrush{250, 250, 250, 100};
constexpr Rgba kLine1Pen{0, 0, 0, 100};
constexpr Rgba kLine2Pen{96, 96, 96, 100};
constexpr Rgba kCurrentBrush{200, 220, 255, 100};
constexpr Rgba kCurrentPen{40, 80, 160, 100};
constexpr Rgba kSymbolBrush{220, 220, 220, 100};
// Width of the icon column in a row, and through menu_row_height also a lower limit on the height
// of a row.
constexpr int kIconBox = 20;
constexpr int kMaxSoftKeyIndex = 16;
constexpr std::uint32_t kMaxLabel = 64;

// Picture numbers (0x7FFFxxxx) stand for the firmware's own symbols; no
// program text lives at such an address.
bool is_picture_number(std::uint32_t v) { return (v & 0xFFFF0000u) == 0x7FFF0000u; }

// The address check covers just the first byte. Text that runs on into unreadable memory raises a
// GuestFault, which is turned into the same empty result as a null address.
std::optional<std::string> guest_text(Phone& phone, std::uint32_t addr, std::uint32_t max = 256) {
  if (!addr || !phone.memory().valid(addr, 1)) return std::nullopt;
  try {
    return phone.memory().read_text(addr, max);
  } catch (const GuestFault&) {
    return std::nullopt;
  }
}

// The path in entry `entry` of an icon table of text pointers.
std::optional<std::string> icon_path(Phone& phone, std::uint32_t table, int entry) {
  // A negative entry means no icon. The upper limit bounds the offset added to the table address;
  // entry 3 of a table at 0x1000 is the pointer stored at 0x100C.
  if (!table || entry < 0 || entry > 1024) return std::nullopt;
  std::uint32_t slot = table + 4u * static_cast<std::uint32_t>(entry);
  if (!phone.memory().valid(slot, 4)) return std::nullopt;
  return guest_text(phone, phone.memory().read<std::uint32_t>(slot));
}

// A picture centred in a box and cut to it.
void draw_picture_in(display::Canvas& canvas, const display::Image& image, const display::Box& box) {
  // The copied part is the smaller of picture and box on either axis. A picture 30 wide in a box
  // 20 wide gives w = 20 and is blitted at -5, losing 5 pixels on both sides; one 10 wide is
  // copied whole and drawn 5 pixels into the box.
  int w = static_cast<int>(std::min<std::int64_t>(image.width, box.width()));
  int h = static_cast<int>(std::min<std::int64_t>(image.height, box.height()));
  if (w <= 0 || h <= 0) return;
  display::Image cut = display::make_image(w, h);
  display::blit(cut, -(image.width - w) / 2, -(image.height - h) / 2, image);
  canvas.draw_image(box.x1 + (box.width() - w) / 2, box.y1 + (box.height() - h) / 2, cut);
}

// The wide-string counterpart of guest_text. A missing or faulting string comes back empty, so
// callers can draw the result without a test.
std::u16string wide_or_empty(Phone& phone, std::uint32_t header) {
  if (!header || !phone.memory().valid(header, sizeof(WideHeader))) return {};
  try {
    return phone.texts().read_wide(header);
  } catch (const GuestFault&) {
    return {};
  }
}

void text_at(display::Canvas& canvas, const display::FontSet& fonts, const std::u16string& text, std::int64_t x,
             std::int64_t y, std::int64_t x2, int font, const Rgba& pen) {
  // Box edges are inclusive, hence the -1: a font 11 high at y = 5 covers 5 to 15.
  fonts.draw_text(canvas, text, x, y, x2, y + fonts.height(font) - 1, font, 0, &pen, nullptr);
}

// A menu without a readable header record gets the default band, the full width and rows 0 to 23.
// A rectangle from the record is returned unchecked, so draw_menu must clip it before use.
display::Box header_box(Phone& phone, const Menu& menu) {
  display::Box box{0, 0, kScreenWidth - 1, kHeaderHeight - 1};
  if (menu.header() && phone.memory().valid(menu.header(), sizeof(MenuHeader))) {
    auto rc = phone.memory().read<MenuHeader>(menu.header()).rc;
    box = display::Box{rc.x1, rc.y1, rc.x2, rc.y2};
  }
  return box;
}

void draw_header(Phone& phone, display::Canvas& canvas, const display::FontSet* fonts, ImageCache& images,
                 const Menu& menu, const display::Box& box) {
  // Filled before the record is checked, so the band is painted even when the menu has no header
  // to show.
  canvas.fill_box(box, kHeaderBrush);
  if (!menu.header() || !phone.memory().valid(menu.header(), sizeof(MenuHeader))) return;
  auto hdr = phone.memory().read<MenuHeader>(menu.header());
  std::int64_t text_x = box.x1 + 3;
  if (auto path = icon_path(phone, hdr.icons.addr, 0)) {
    if (auto pic = images.load(*path)) {
      // A square one pixel inside the band. For a band of rows 0 to 23 it spans 1 to 22 both ways,
      // and the title then starts at 25. The title moves over just when the picture loads;
      // otherwise it stays 3 pixels from the edge.
      display::Box pic_box{box.x1 + 1, box.y1 + 1, box.x1 + box.height() - 2, box.y2 - 1};
      draw_picture_in(canvas, *pic, pic_box);
      text_x = pic_box.x2 + 3;
    }
  }
  if (!fonts) return;
  if (auto title = guest_text(phone, hdr.title.addr, kMaxLabel)) {
    int font = display::kFontMedium;
    std::int64_t y = box.y1 + (box.height() - fonts->height(font)) / 2;
    text_at(canvas, *fonts, cp1251_to_u16(*title), text_x, y, box.x2, font, kWhite);
  }
}

void draw_items(Phone& phone, display::Canvas& canvas, const display::FontSet* fonts, ImageCache& images, Menu& menu,
                const display::Box& area) {
  canvas.fill_box(area, kListBrush);
  if (area.empty()) return;
  int row_h = menu_row_height(fonts);
  // At least one row, even when the area is lower than a row, so that first_visible is not asked
  // about zero rows.
  int rows = std::max<int>(1, static_cast<int>(area.height()) / row_h);
  int first = menu.first_visible(rows);
  // One row more than fits is tried, to fill the strip left at the bottom. An area of rows 24 to
  // 155 with 26-pixel rows holds 5 whole rows, and the sixth shows as the 2 pixels 154 to 155.
  for (int i = first; i < menu.count() && i <= first + rows; ++i) {
    const MenuItem& item = menu.items()[static_cast<std::size_t>(i)];
    std::int64_t y = area.y1 + static_cast<std::int64_t>(i - first) * row_h;
    display::Box row{area.x1, y, area.x2, std::min<std::int64_t>(y + row_h - 1, area.y2)};
    // When whole rows fill the area exactly, the extra row starts below its bottom edge and ends
    // the loop here.
    if (row.empty()) break;
    // The highlight goes down first because the icon and the texts are painted over it.
    if (i == menu.current())
      canvas.rounded_frame(row.x1 + 1, row.y1, row.x2 - 1, row.y2, 3, 3, 0, &kCurrentPen, &kCurrentBrush);
    std::int64_t text_x = area.x1 + 4;
    if (auto path = icon_path(phone, menu.icons_of(item), item.icon)) {
      if (auto pic = images.load(*path)) {
        display::Box icon{row.x1 + 2, row.y1 + 1, row.x1 + 2 + kIconBox - 1, row.y2 - 1};
        draw_picture_in(canvas, *pic, icon);
      }
    }
    // Depends on the icon number, not on whether the picture loaded, so the text of an item with a
    // missing picture still lines up with its neighbours: 25 pixels in, against 4 for an item
    // without an icon.
    if (item.icon >= 0) text_x = area.x1 + 2 + kIconBox + 3;
    if (!fonts) continue;
    int font = display::kFontSmall;
    int line_h = fonts->height(font);
    std::int64_t clip_bottom = row.y2;
    auto l1 = wide_or_empty(phone, item.line1);
    auto l2 = wide_or_empty(phone, item.line2);
    // The two lines share the row without overlap: with 11-pixel text the first takes pixels 1 to
    // 11 of the row and the second 12 to 22. Both bottoms are limited to the row's own, which
    // matters for the cut-off last row.
    fonts->draw_text(canvas, l1, text_x, row.y1 + 1, row.x2 - 2, std::min(row.y1 + line_h, clip_bottom), font, 0,
                     &kLine1Pen, nullptr);
    fonts->draw_text(canvas, l2, text_x, row.y1 + 1 + line_h, row.x2 - 2,
                     std::min(row.y1 + 2 * line_h, clip_bottom), font, 0, &kLine2Pen, nullptr);
  }
}

// Three outcomes: text to draw, a firmware symbol, or neither, which leaves that place on the bar
// blank.
struct SoftLabel {
  std::optional<std::u16string> text;
  bool symbol = false;
};

// Turns a place on the bar into a label in two steps. The optional softkeys array maps the place
// to a key number, and without it the place is the number; then the key's record in the table
// gives the label. With softkeys of 2, 0, 1, place 0 shows key 2.
SoftLabel soft_label(Phone& phone, const MenuDesc& desc, int position) {
  auto& mem = phone.memory();
  int index = position;
  if (desc.softkeys) {
    std::uint32_t slot = desc.softkeys.addr + 4u * static_cast<std::uint32_t>(position);
    if (!mem.valid(slot, 4)) return {};
    // Read as signed, so a stored -1 fails the range check below and leaves the place blank.
    index = mem.read<std::int32_t>(slot);
  }
  if (index < 0 || index >= kMaxSoftKeyIndex || !desc.softkey_table ||
      !mem.valid(desc.softkey_table.addr, sizeof(SoftKeyTable)))
    return {};
  auto table = mem.read<SoftKeyTable>(desc.softkey_table.addr);
  std::uint32_t entry = table.keys.addr + static_cast<std::uint32_t>(sizeof(SoftKey)) * static_cast<std::uint32_t>(index);
  if (!table.keys || !mem.valid(entry, sizeof(SoftKey))) return {};
  std::uint32_t label = mem.read<SoftKey>(entry).label;
  // Tested before the value is used as an address, since a picture number points to no text.
  if (is_picture_number(label)) return SoftLabel{std::nullopt, true};
  if (auto text = guest_text(phone, label, kMaxLabel)) return SoftLabel{cp1251_to_u16(*text), false};
  return {};
}

void draw_soft_keys(Phone& phone, display::Canvas& canvas, const display::FontSet* fonts, const Menu& menu) {
  display::Box bar{0, kScreenHeight - kSoftKeyBarHeight, kScreenWidth - 1, kScreenHeight - 1};
  canvas.fill_box(bar, kBlack);
  if (!phone.memory().valid(menu.desc(), sizeof(MenuDesc))) return;
  auto desc = phone.memory().read<MenuDesc>(menu.desc());
  int font = display::kFontSmall;
  // Place 0 is at the left, 1 at the right and 2 in the middle.
  for (int pos = 0; pos < 3; ++pos) {
    SoftLabel label = soft_label(phone, desc, pos);
    std::int64_t mid_y = bar.y1 + bar.height() / 2;
    if (label.symbol) {
      // The firmware's symbol: a small rounded square where the label goes.
      std::int64_t cx = pos == 0 ? 10 : pos == 1 ? kScreenWidth - 11 : kScreenWidth / 2;
      canvas.rounded_frame(cx - 4, mid_y - 4, cx + 4, mid_y + 4, 2, 2, 0, &kWhite, &kSymbolBrush);
      continue;
    }
    if (!label.text || !fonts) continue;
    int w = fonts->text_width(*label.text, font);
    // A label 30 wide starts at 3, 99 or 51; the right one ends at 128, leaving the same 3-pixel
    // margin as the left.
    std::int64_t x = pos == 0 ? 3 : pos == 1 ? kScreenWidth - 3 - w : (kScreenWidth - w) / 2;
    std::int64_t y = mid_y - fonts->height(font) / 2;
    text_at(canvas, *fonts, *label.text, x, y, x + w - 1, font, kWhite);
  }
}
}  // namespace

// Two text lines plus 4 pixels, but no less than the icon box with a pixel above and below.
// Without fonts a line counts as 11, which gives 26.
int menu_row_height(const display::FontSet* fonts) {
  int line = fonts ? fonts->height(display::kFontSmall) : 11;
  return std::max(2 * line + 4, kIconBox + 2);
}

// Must describe the same area as draw_menu. A header ending at row 23 leaves 156 - 24 = 132
// pixels, or 5 rows of 26. The result is at least 1 even when the header leaves no room.
int menu_visible_rows(const display::FontSet* fonts, int header_bottom) {
  int area = (kScreenHeight - kSoftKeyBarHeight) - (header_bottom + 1);
  return std::max(1, area / menu_row_height(fonts));
}

void draw_menu(Phone& phone, display::Canvas& canvas, const display::FontSet* fonts, ImageCache& images, Menu& menu) {
  display::Box header = intersect(header_box(phone, menu), canvas.bounds());
  draw_header(phone, canvas, fonts, images, menu, header);
  // With no header left after clipping, the list starts at the top of the screen.
  std::int64_t top = header.empty() ? 0 : header.y2 + 1;
  display::Box area{0, top, kScreenWidth - 1, kScreenHeight - kSoftKeyBarHeight - 1};
  draw_items(phone, canvas, fonts, images, menu, area);
  draw_soft_keys(phone, canvas, fonts, menu);
}

}  // namespace phone::gui
