// The pictures of the agent's folder, each drawn in code.
#pragma once

#include <string>
#include <vector>

#include "phone/lib/display/image.h"

namespace make_assets {

struct Picture {
  std::string file;  // under the asset folder, e.g. "img/page.png"
  phone::display::Image image;
};

// The menu header picture, the seven menu item icons and the popup icon.
std::vector<Picture> draw_pictures();

}  // namespace make_assets
