// Paints shapes onto a picture, anti-aliased by sampling each pixel on a
// grid, layer over layer.
#pragma once

#include "phone/lib/display/image.h"
#include "shape.h"

namespace make_assets {

class Painter {
 public:
  Painter(int width, int height);

  // Lays `colour` over the picture wherever the shape is, its edge pixels
  // in proportion to how much of them it covers.
  Painter& fill(const Shape& shape, phone::display::ImagePixel colour);

  const phone::display::Image& image() const { return image_; }

 private:
  static constexpr int kSamples = 4;  // per direction
  phone::display::Image image_;
};

}  // namespace make_assets
