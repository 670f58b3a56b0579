// Finished pixels of drawn text. The pixels of a text's box are a function
// of the text, the font, the colours and, unless the brush is opaque, of
// the pixels that were under it; so a program that draws the same text on
// the same ground again (the idle screen's counters, on every message) gets
// a copy of the rows instead of a second rasterisation. Internal to FontSet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "phone/lib/display/rgba.h"

namespace phone::display {

// What a run was drawn with; the text is only looked at, never copied,
// until the run is kept.
struct TextRunKey {
  std::u16string_view text;
  int font_id = 0;
  Rgba pen;    // transparent when there is no pen
  Rgba brush;  // transparent when there is no brush
  std::int64_t width = 0;
  std::int64_t height = 0;

  std::uint64_t hash() const;
};

class TextRunCache {
 public:
  // Boxes above this many pixels are not kept.
  static constexpr std::int64_t kMaxPixels = 64 * 1024;
  static constexpr std::size_t kMaxRuns = 64;

  // Pixels of a box, row after row.
  struct Run {
    std::uint64_t hash = 0;
    std::u16string text;
    int font_id = 0;
    Rgba pen, brush;
    std::int64_t width = 0, height = 0;
    std::vector<std::uint16_t> under;   // before drawing (empty for an opaque brush)
    std::vector<std::uint16_t> pixels;  // after
    std::uint64_t used = 0;             // when it was last found or kept
  };

  // The run drawn with this key, or null.
  const Run* find(const TextRunKey& key);
  // Keeps the run in place of any with its key; the least recently used
  // run goes when the cache is full.
  void keep(const TextRunKey& key, std::vector<std::uint16_t> under, std::vector<std::uint16_t> pixels);

  std::size_t size() const { return runs_.size(); }

 private:
  Run* lookup(const TextRunKey& key, std::uint64_t hash);

  std::vector<Run> runs_;
  std::unordered_multimap<std::uint64_t, std::size_t> by_hash_;  // index into runs_
  std::uint64_t clock_ = 0;
};

}  // namespace phone::display
