#include "phone/lib/display/caption.h"

#include "phone/lib/text/cp1251.h"

namespace phone::display {

void draw_caption(Image& image, const FontSet& fonts, std::string_view utf8, int x, int y,
                  int font_id, const Rgba& pen) {
  if (!image.valid() || is_transparent(pen)) return;
  const std::u16string text = phone::utf8_to_u16(utf8);
  const int percent = opacity_percent(pen);
  // One letter pixel at a time as a 1x1 picture, so compositing is the
  // same as for any other picture.
  Image dot = make_image(1, 1);
  fonts.rasterize(text, x, y, Box{0, 0, image.width - 1, image.height - 1}, font_id,
                  [&](std::int64_t px, std::int64_t py, std::uint8_t coverage) {
                    const int alpha = (coverage * percent + 50) / 100;
                    dot.pixels[0] = ImagePixel{pen.r, pen.g, pen.b,
                                               static_cast<std::uint8_t>(alpha)};
                    compose(image, static_cast<int>(px), static_cast<int>(py), dot);
                  });
}

}  // namespace phone::display
