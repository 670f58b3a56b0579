// Text onto a picture, for contact sheets and made pictures.
#pragma once

#include <string_view>

#include "phone/lib/display/font_set.h"
#include "phone/lib/display/image.h"
#include "phone/lib/display/rgba.h"

namespace phone::display {

// Draws UTF-8 text with its first line's top-left corner at (x, y), laid
// out as FontSet::draw_text lays it out, clipped to the picture. The pen's
// opacity and the letters' coverage blend over the picture's pixels; where
// the picture is transparent the letters make it opaque.
void draw_caption(Image& image, const FontSet& fonts, std::string_view utf8, int x, int y,
                  int font_id, const Rgba& pen);

}  // namespace phone::display
