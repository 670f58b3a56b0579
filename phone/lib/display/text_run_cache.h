// Finished pixels of drawn text. The pixels of a text's box are a function
// of the text, the font, the colours and, unless the brush is opaque, of
// the pixels that were under it; so a program that draws the same text on
// the same ground again (the idle screen's counters, on every message) gets
// a copy of the rows instead of a second rasterisation. Internal to FontSet.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "phone/lib/display/rgba.h"

namespace phone::display {

struct TextRunKey {
  std::u16string text;
  int font_id = 0;
  Rgba pen;    // transparent when there is no pen
  Rgba brush;  // transparent when there is no brush
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const TextRunKey&, const TextRunKey&) = default;
};

struct TextRunKeyHash {
  std::size_t operator()(const TextRunKey& k) const;
};

class TextRunCache {
 public:
  // Boxes above this many pixels are not kept.
  static constexpr std::int64_t kMaxPixels = 64 * 1024;
  static constexpr std::size_t kMaxRuns = 64;

  // Pixels of a box, row after row.
  struct Run {
    TextRunKey key;
    std::vector<std::uint16_t> under;   // before drawing (empty for an opaque brush)
    std::vector<std::uint16_t> pixels;  // after
  };

  // The run drawn with this key, or null.
  const Run* find(const TextRunKey& key);
  // Keeps the run in place of any with its key; the least recently used
  // run goes when the cache is full.
  void keep(Run run);

  std::size_t size() const { return runs_.size(); }

 private:
  std::list<Run> runs_;  // most recently used first
  std::unordered_map<TextRunKey, std::list<Run>::iterator, TextRunKeyHash> index_;
};

}  // namespace phone::display
