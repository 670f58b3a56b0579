// Painting a list menu: the header with its picture and title, the items
// with icon and two lines (the current one highlighted), and the soft-key
// bar. Reads the program's records through guest memory; draws nothing of
// a record it cannot read.
#pragma once

#include "phone/lib/display/canvas.h"
#include "phone/lib/display/font_set.h"

namespace phone {
class Phone;
}

namespace phone::gui {

class ImageCache;
class Menu;

// Rows of items the menu area holds, for keeping the current one in view.
int menu_visible_rows(const display::FontSet* fonts, int header_bottom);
int menu_row_height(const display::FontSet* fonts);

void draw_menu(Phone& phone, display::Canvas& canvas, const display::FontSet* fonts, ImageCache& images, Menu& menu);

}  // namespace phone::gui
