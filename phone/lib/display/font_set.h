// Text in the firmware's fonts, drawn with FreeType from one scalable face
// (DejaVu Sans, which has Cyrillic letters) at the sizes of font_sizes.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "phone/lib/display/box.h"
#include "phone/lib/display/rgba.h"

namespace phone::display {

class Canvas;

class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives each pixel a text covers, with its coverage 0..255.
using CoverageSink = std::function<void(std::int64_t x, std::int64_t y, std::uint8_t coverage)>;

// Safe to share between threads: calls are serialised. A sink must not call
// back into the same FontSet.
class FontSet {
 public:
  // /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf (Debian's fonts-dejavu-core).
  static std::filesystem::path default_font_file();

  // Throws FontError, saying which file and why, when the font cannot be
  // loaded.
  explicit FontSet(const std::filesystem::path& font_file = default_font_file());
  ~FontSet();
  FontSet(FontSet&&) noexcept;
  FontSet& operator=(FontSet&&) noexcept;

  // One line: from the top of the tallest letter to the bottom of the
  // deepest, which is also the distance from one line to the next.
  int height(int font_id) const;
  // From a line's top to its baseline.
  int ascent(int font_id) const;
  // The widest line; '\n' separates lines.
  int text_width(std::u16string_view text, int font_id) const;
  // All lines, one height each.
  int text_height(std::u16string_view text, int font_id) const;

  // Draws text into the inclusive box (x1, y1)-(x2, y2), the first line's
  // top at y1. A brush that is not transparent fills the box first; the pen
  // draws anti-aliased letters at its opacity; null means none. Letters are
  // clipped to the box and the canvas. The attribute is accepted for the
  // programs' sake and changes nothing.
  void draw_text(Canvas& canvas, std::u16string_view text, std::int64_t x1, std::int64_t y1,
                 std::int64_t x2, std::int64_t y2, int font_id, int attr, const Rgba* pen,
                 const Rgba* brush) const;

  // The coverage of text laid out from (x, y) as draw_text lays it out,
  // limited to `clip`: the drawing primitive behind draw_text, for targets
  // other than a Canvas.
  void rasterize(std::u16string_view text, std::int64_t x, std::int64_t y, const Box& clip,
                 int font_id, const CoverageSink& sink) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One FontSet for the whole process, loaded from the default file at first
// use. Throws FontError when that fails (and tries again at the next call).
const FontSet& shared_font_set();

}  // namespace phone::display
