// Drawing onto the screen: text, rounded frames, pictures from memory and
// from PNG files. Pens and brushes are the programs' colour records, whose
// alpha byte is opacity in percent (phone/display/rgba.h).
#include <cstring>
#include <optional>
#include <vector>

#include "phone/lib/display/image.h"
#include "phone/devices/gui/gui.h"
#include "phone/devices/gui/image_cache.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

namespace {
// Draws for the programs: each drawing call asks the gui for a canvas over the box it will touch,
// paints into it and then calls note_painted. A picture from memory goes through a guest record
// instead of one call. DrawObjectSetImage writes the record afresh, DrawObjectSetColors adds to
// what is already there, and DrawObjectRender reads it back and paints it. Colours set before the
// image are therefore lost. Rendering uses only the image and the rectangle, not the pen or brush.
constexpr std::uint32_t kDrawKindImage = 1;

// A null address gives no value, which the drawing code can tell apart from a colour whose bytes
// are all zero.
std::optional<display::Rgba> colour(Phone& phone, std::uint32_t addr) {
  if (!addr) return std::nullopt;
  auto c = phone.memory().read<Color>(addr);
  return display::Rgba{c.r, c.g, c.b, c.a};
}

// The pointer leads into the optional itself, so callers keep the optional in a local until the
// drawing call has returned.
const display::Rgba* ptr(const std::optional<display::Rgba>& c) { return c ? &*c : nullptr; }
}  // namespace

// Returns -1 for a null path or a picture that does not load, before any canvas is asked for.
std::int32_t DrawImageFile(Phone& phone, std::int32_t x, std::int32_t y, GuestText path) {
  if (path.null()) return -1;
  auto image = phone.gui().images().load(path.text);
  if (!image) return -1;
  auto c = phone.gui().program_canvas(display::box_of_size(x, y, image->width, image->height));
  c.draw_image(x, y, *image);
  phone.gui().note_painted();
  return 0;
}

// The corners are inclusive, hence the - 1: x = 10 and w = 20 give x2 = 29. A width of 0 puts x2
// one to the left of x1. The record holds 16-bit corners, so larger values keep only their low 16
// bits.
void RectFromXYWH(Phone& phone, gptr<Rect> rect, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  Rect r{};
  r.x1 = static_cast<std::int16_t>(x);
  r.y1 = static_cast<std::int16_t>(y);
  r.x2 = static_cast<std::int16_t>(x + w - 1);
  r.y2 = static_cast<std::int16_t>(y + h - 1);
  phone.memory().write(rect.addr, r);
}

void DrawObjectSetImage(Phone& phone, gptr<DrawObject> obj, gptr<const Rect> rect, std::int32_t,
                        gptr<const ImageHeader> image) {
  // Starting from zeros drops the flags, pen and brush of any earlier use of this record.
  DrawObject d{};
  d.kind = kDrawKindImage;
  // Without a rectangle all four corners stay 0.
  if (rect) d.rect = phone.memory().read<Rect>(rect.addr);
  d.image = image.addr;
  phone.memory().write(obj.addr, d);
}

void DrawObjectSetColors(Phone& phone, gptr<DrawObject> obj, gptr<const Color> pen, gptr<const Color> brush) {
  // Read, change and write back, so that the kind, rectangle and image set earlier survive.
  auto d = phone.memory().read<DrawObject>(obj.addr);
  // The flags are rebuilt from nothing: a null pen or brush both zeroes its colour and clears its
  // bit, and the bit is what tells "none" from a zero colour.
  d.flags = 0;
  d.pen = pen ? phone.memory().read<Color>(pen.addr) : Color{};
  d.brush = brush ? phone.memory().read<Color>(brush.addr) : Color{};
  if (pen) d.flags |= kDrawHasPen;
  if (brush) d.flags |= kDrawHasBrush;
  phone.memory().write(obj.addr, d);
}

void DrawObjectRender(Phone& phone, gptr<DrawObject> obj) {
  auto& mem = phone.memory();
  auto d = mem.read<DrawObject>(obj.addr);
  // A record of another kind, or one with no image, is skipped without a fault.
  if (d.kind != kDrawKindImage || !d.image) return;
  auto img = mem.read<ImageHeader>(d.image.addr);
  if (img.format != kImageFormatRgb565 || img.width == 0 || img.height == 0) return;
  // Two bytes a pixel: a 100 x 50 image takes 10000 bytes.
  std::uint32_t bytes = 2u * img.width * img.height;
  if (!mem.valid(img.bitmap.addr, bytes)) {
    phone.fault("DrawObjectRender: the pixels of a " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                " image at " + phone.describe_address(img.bitmap.addr) + " are not readable");
    return;
  }
  auto view = mem.view(img.bitmap.addr, bytes);
  std::vector<std::uint16_t> px(static_cast<std::size_t>(img.width) * img.height);
  // Copied bytewise, so the guest's pixel address need not be aligned for 16-bit reads.
  std::memcpy(px.data(), view.data(), bytes);
  // Only what falls inside the object's rectangle is drawn.
  display::Box box{d.rect.x1, d.rect.y1, d.rect.x2, d.rect.y2};
  auto c = phone.gui().program_canvas(box);
  for (int row = 0; row < img.height; ++row) {
    std::int64_t y = d.rect.y1 + row;
    for (int col = 0; col < img.width; ++col) {
      std::int64_t x = d.rect.x1 + col;
      // The first test cuts the picture to the rectangle, without scaling it; the second keeps the
      // index below inside the canvas. With a canvas 100 wide, x = 5 and y = 2 land on pixel 205.
      if (!box.contains(x, y) || !c.bounds().contains(x, y)) continue;
      c.pixels()[static_cast<std::size_t>(y * c.width() + x)] = px[static_cast<std::size_t>(row) * img.width + col];
    }
  }
  phone.gui().note_painted();
}

gptr<Color> PaletteColor(Phone& phone, std::int32_t index) { return phone.gui().palette_colour(index); }

void DrawText(Phone& phone, gptr<WideHeader> text, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::int32_t font, std::int32_t attr, gptr<const Color> pen, gptr<const Color> brush) {
  const std::u16string_view s = phone.texts().peek_wide(text.addr);
  auto p = colour(phone, pen.addr);
  auto b = colour(phone, brush.addr);
  const display::FontSet* fonts = phone.gui().fonts();
  auto c = phone.gui().program_canvas(display::Box{x1, y1, x2, y2});
  // With no font set loaded the letters are left out, but a given brush still fills the
  // background.
  if (fonts) {
    fonts->draw_text(c, s, x1, y1, x2, y2, font, attr, ptr(p), ptr(b));
  } else if (b) {
    c.fill_rect(x1, y1, x2, y2, *b);
  }
  phone.gui().note_painted();
}

void DrawRoundedFrame(Phone& phone, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t round_x, std::int32_t round_y, std::int32_t flags, gptr<const Color> pen,
                      gptr<const Color> brush) {
  auto p = colour(phone, pen.addr);
  auto b = colour(phone, brush.addr);
  auto c = phone.gui().program_canvas(display::Box{x1, y1, x2, y2});
  c.rounded_frame(x1, y1, x2, y2, round_x, round_y, static_cast<std::uint32_t>(flags), ptr(p), ptr(b));
  phone.gui().note_painted();
}

// Gives 0 when no font set is loaded, as TextWidth does, so a program's layout sums still work.
std::int32_t FontHeight(Phone& phone, std::int32_t font) {
  const display::FontSet* fonts = phone.gui().fonts();
  return fonts ? fonts->height(font) : 0;
}

std::int32_t TextWidth(Phone& phone, gptr<WideHeader> text, std::int32_t font) {
  const std::u16string_view s = phone.texts().peek_wide(text.addr);
  const display::FontSet* fonts = phone.gui().fonts();
  return fonts ? fonts->text_width(s, font) : 0;
}

}  // namespace phone::svc
