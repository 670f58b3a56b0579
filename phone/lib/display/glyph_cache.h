// The FreeType face and the glyphs rendered from it, kept per size.
// Internal to FontSet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace phone::display {

struct Glyph {
  int left = 0;     // from the pen position to the bitmap's first column
  int top = 0;      // from the baseline up to the bitmap's first row
  int width = 0;
  int rows = 0;
  int advance = 0;  // whole pixels to the next pen position
  std::vector<std::uint8_t> coverage;  // width * rows, row after row
};

struct LineMetrics {
  int ascent = 0;
  int height = 0;
};

class GlyphCache {
 public:
  // Throws FontError.
  explicit GlyphCache(const std::filesystem::path& font_file);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  LineMetrics metrics(int size_64ths) const;
  // A character the face lacks gives the face's missing-glyph box.
  const Glyph& glyph(int size_64ths, char32_t ch);

 private:
  Glyph render(int size_64ths, char32_t ch);

  // Bounds memory when a program draws many different characters.
  static constexpr std::size_t kMaxGlyphs = 4096;
  static constexpr std::size_t kMaxSizes = 16;

  struct FreeTypeState;
  FreeTypeState* ft_ = nullptr;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
  // By size: programs ask for a font's height with every text they draw,
  // and a face has a few sizes.
  mutable std::vector<std::pair<int, LineMetrics>> metrics_;
};

}  // namespace phone::display
