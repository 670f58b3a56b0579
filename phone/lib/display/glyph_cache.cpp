/*
 * Loads one scalable font face through FreeType and turns it into line measurements and 8-bit
 * coverage bitmaps, both remembered by size. A glyph lookup renders only on a miss, and rendering
 * switches the shared face to the wanted size first. Since even the const metrics call writes to
 * its memo, calls on one object must not overlap.
 */
#include "phone/lib/display/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>

#include "phone/lib/display/font_set.h"

namespace phone::display {

// The face goes before the library because FT_Done_FreeType also destroys the faces it still owns.
struct GlyphCache::FreeTypeState {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int current_size = -1;

  ~FreeTypeState() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

namespace {

std::string describe(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text != nullptr ? text : "FreeType error " + std::to_string(error);
}

}  // namespace

GlyphCache::GlyphCache(const std::filesystem::path& font_file) {
  const std::string name = font_file.string();
  std::error_code ec;
  // The error_code overload turns a failed file query into a FontError too, not a filesystem
  // exception.
  if (!std::filesystem::is_regular_file(font_file, ec)) {
    throw FontError("font file " + name +
                    " not found (the default font comes with the package fonts-dejavu-core)");
  }
  auto state = std::make_unique<FreeTypeState>();
  if (FT_Error e = FT_Init_FreeType(&state->library)) {
    throw FontError("cannot start FreeType: " + describe(e));
  }
  if (FT_Error e = FT_New_Face(state->library, name.c_str(), 0, &state->face)) {
    throw FontError("cannot load font file " + name + ": " + describe(e));
  }
  if (!FT_IS_SCALABLE(state->face) || state->face->units_per_EM == 0) {
    throw FontError("font file " + name + " is not a scalable font");
  }
  if (FT_Select_Charmap(state->face, FT_ENCODING_UNICODE) != 0) {
    throw FontError("font file " + name + " has no Unicode character map");
  }
  // Ownership passes on last: a throwing constructor never runs ~GlyphCache, so until here the
  // unique_ptr does the freeing.
  ft_ = state.release();
}

GlyphCache::~GlyphCache() { delete ft_; }

LineMetrics GlyphCache::metrics(int size_64ths) const {
  for (const auto& [size, known] : metrics_)
    if (size == size_64ths) return known;
  // From the face's design units rather than FreeType's rounded size
  // metrics, which round both ends outwards and make small fonts a pixel
  // taller than their letters.
  const FT_Face face = ft_->face;
  // With 2048 units per em, ascender 1901 and descender -483, size 608 (9.5 pixels) gives ascent
  // 8.82, rounded to 9, and height 11.06, rounded to 11.
  const double scale = size_64ths / (64.0 * face->units_per_EM);
  const int ascent = static_cast<int>(std::lround(face->ascender * scale));
  const int height = static_cast<int>(std::lround((face->ascender - face->descender) * scale));
  const LineMetrics line{ascent, std::max(height, 1)};
  // Once the table is full, further sizes are worked out anew on each call.
  if (metrics_.size() < kMaxSizes) metrics_.emplace_back(size_64ths, line);
  return line;
}

const Glyph& GlyphCache::glyph(int size_64ths, char32_t ch) {
  const std::uint64_t key = (static_cast<std::uint64_t>(size_64ths) << 32) | ch;
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  // Clearing invalidates references returned earlier, so a caller must finish with one glyph
  // before asking for the next.
  if (glyphs_.size() >= kMaxGlyphs) glyphs_.clear();
  return glyphs_.emplace(key, render(size_64ths, ch)).first->second;
}

Glyph GlyphCache::render(int size_64ths, char32_t ch) {
  const FT_Face face = ft_->face;
  if (ft_->current_size != size_64ths) {
    // A failure yields an empty glyph with advance 0, which glyph() caches like any other.
    if (FT_Set_Char_Size(face, 0, size_64ths, 72, 72) != 0) return {};
    ft_->current_size = size_64ths;
  }
  // Light hinting keeps the letters' shapes and snaps them vertically,
  // which reads best at phone sizes.
  if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return {};
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  Glyph g;
  // Rounds 26.6 fixed point to whole pixels: 360 (5.625 pixels) becomes 392 >> 6 = 6.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  // A character without a bitmap, such as a space, still moves the pen.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) return g;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bitmap.width);
  g.rows = static_cast<int>(bitmap.rows);
  g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
  // Scales the highest grey level to 255; with 256 greys the values stay unchanged.
  const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
  for (int y = 0; y < g.rows; ++y) {
    // A negative pitch stores the rows bottom first.
    const std::ptrdiff_t stride = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    const std::ptrdiff_t stored_row = bitmap.pitch < 0 ? g.rows - 1 - y : y;
    const unsigned char* row = bitmap.buffer + stored_row * stride;
    for (int x = 0; x < g.width; ++x) {
      g.coverage[static_cast<std::size_t>(y) * g.width + x] =
          static_cast<std::uint8_t>(row[x] * 255 / levels);
    }
  }
  return g;
}

}  // namespace phone::display
