/*
 * Measures and draws UTF-16 text with glyphs taken from a shared cache. lay_out turns text into
 * rows of clipped coverage; rasterize passes them to a sink pixel by pixel, and paint_letters
 * blends them into a canvas. Three more stores save repeated work: measured widths, blend tables
 * per pen, and finished text boxes with the ground they were drawn on. One mutex in Impl guards
 * them all, which lets the const methods fill them from several threads.
 */
#include "phone/lib/display/font_set.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "phone/lib/display/blend.h"
#include "phone/lib/display/canvas.h"
#include "phone/lib/display/font_sizes.h"
#include "phone/lib/display/glyph_cache.h"
#include "phone/lib/display/text_run_cache.h"

namespace phone::display {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Walks UTF-16 text as characters; a surrogate without its partner is one
// replacement character.
template <typename F>
void for_each_char(std::u16string_view text, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      f(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      // Steps over the second half, which would otherwise be reported as a stray surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      f(kReplacement);
    } else {
      f(static_cast<char32_t>(u));
    }
  }
}

// Line breaks and other control characters take no room and draw nothing.
bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0); }

}  // namespace

// Everything after the mutex may be touched only while it is held; the helpers here and below do
// not lock for themselves.
struct FontSet::Impl {
  explicit Impl(const std::filesystem::path& file) : cache(file) {}
  std::mutex mutex;
  GlyphCache cache;
  TextRunCache runs;
  // Widths of the texts measured lately, by their font's size and the
  // text: programs measure the same texts over and over.
  struct TextHash {
    using is_transparent = void;
    // With is_transparent, a lookup takes the string_view as it is, without building a
    // std::u16string first.
    std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
  };
  using Widths = std::unordered_map<std::u16string, int, TextHash, std::equal_to<>>;
  // Keyed by size rather than font id, so ids with the same size share their widths.
  std::unordered_map<int, Widths> widths;
  std::size_t width_count = 0;
  static constexpr std::size_t kMaxWidths = 512;
  // The pens of the letters drawn lately, each with its blend worked out.
  std::vector<std::unique_ptr<PenBlend>> pens;
  static constexpr std::size_t kMaxPens = 8;

  // A hit does not move a pen, so the one added earliest goes first when the list is full. The
  // result refers to a heap object, so it survives shifts of the vector but not its own removal.
  // One blend holds 32 KiB of tables.
  const PenBlend& blend_of(const Rgba& pen) {
    for (const auto& p : pens)
      if (p->pen() == pen) return *p;
    if (pens.size() >= kMaxPens) pens.erase(pens.begin());
    return *pens.emplace_back(std::make_unique<PenBlend>(pen));
  }
};

std::filesystem::path FontSet::default_font_file() {
  return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

FontSet::FontSet(const std::filesystem::path& font_file)
    : impl_(std::make_unique<Impl>(font_file)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// moved-from set has no Impl and may only be destroyed or assigned to.
FontSet::~FontSet() = default;
FontSet::FontSet(FontSet&&) noexcept = default;
FontSet& FontSet::operator=(FontSet&&) noexcept = default;

int FontSet::height(int font_id) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cache.metrics(font_size(font_id).size_64ths).height;
}

int FontSet::ascent(int font_id) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cache.metrics(font_size(font_id).size_64ths).ascent;
}

// The result is the widest line, not the sum: lines of 30 and 50 give 50. A miss walks the text
// once and stores the width.
int FontSet::text_width(std::u16string_view text, int font_id) const {
  std::lock_guard lock(impl_->mutex);
  const int size = font_size(font_id).size_64ths;
  Impl::Widths& known = impl_->widths[size];
  if (auto it = known.find(text); it != known.end()) return it->second;
  std::int64_t widest = 0;
  std::int64_t line = 0;
  for_each_char(text, [&](char32_t ch) {
    if (ch == U'\n') {
      line = 0;
    } else if (!is_control(ch)) {
      line += impl_->cache.glyph(size, ch).advance;
      widest = std::max(widest, line);
    }
  });
  const int width = static_cast<int>(std::min<std::int64_t>(widest, INT32_MAX));
  // The limit covers all sizes together. When it is reached all widths are dropped at once, which
  // needs no record of use. Only misses reach this point, so width_count matches the number of
  // stored texts.
  if (impl_->width_count >= Impl::kMaxWidths) {
    for (auto& [_, texts] : impl_->widths) texts.clear();
    impl_->width_count = 0;
  }
  impl_->widths[size].emplace(std::u16string(text), width);
  ++impl_->width_count;
  return width;
}

int FontSet::text_height(std::u16string_view text, int font_id) const {
  // An empty text is one line high, and a trailing line break adds a line.
  const auto lines = 1 + std::count(text.begin(), text.end(), u'\n');
  // height() takes the mutex itself; holding it here would deadlock, as std::mutex is not
  // recursive.
  return static_cast<int>(std::min<std::int64_t>(lines * height(font_id), INT32_MAX));
}

namespace {

// Lays text out from (x, y) as draw_text does and hands each glyph row
// that falls inside `clip` to row(y, x_first, coverage, count): the
// glyph's cached coverage, read in place.
template <typename Row>
void lay_out(GlyphCache& cache, std::u16string_view text, std::int64_t x, std::int64_t y, const Box& clip,
             int font_id, Row&& row) {
  const int size = font_size(font_id).size_64ths;
  const LineMetrics line = cache.metrics(size);
  std::int64_t pen_x = x;
  // y is the top of the first line, while glyphs are placed from the baseline, which lies one
  // ascent lower.
  std::int64_t baseline = y + line.ascent;
  for_each_char(text, [&](char32_t ch) {
    if (ch == U'\n') {
      pen_x = x;
      baseline += line.height;
      return;
    }
    // A line that starts below the clip draws nothing, so its glyphs are not even fetched. The pen
    // then stays put, which does no harm because the next line break resets it.
    if (is_control(ch) || baseline - line.ascent > clip.y2) return;
    const Glyph& g = cache.glyph(size, ch);
    const std::int64_t left = pen_x + g.left;
    const std::int64_t top = baseline - g.top;
    // The glyph's own box is clipped, not its advance, so one that reaches outside its place still
    // shows the part within the clip.
    const Box area = intersect(box_of_size(left, top, g.width, g.rows), clip);
    if (!area.empty()) {
      // The coverage pointer skips the rows and columns cut away: for a glyph 8 wide, third row, 3
      // columns cut at the left, it is 2 * 8 + 3 = 19.
      for (std::int64_t r = area.y1; r <= area.y2; ++r)
        row(r, area.x1, g.coverage.data() + (r - top) * g.width + (area.x1 - left),
            static_cast<std::size_t>(area.x2 - area.x1 + 1));
    }
    pen_x += g.advance;
  });
}

}  // namespace

void FontSet::rasterize(std::u16string_view text, std::int64_t x, std::int64_t y,
                        const Box& clip, int font_id, const CoverageSink& sink) const {
  if (clip.empty()) return;
  // The sink runs with the mutex held, so it must not call back into a method of this set that
  // locks.
  std::lock_guard lock(impl_->mutex);
  lay_out(impl_->cache, text, x, y, clip, font_id,
          [&](std::int64_t row, std::int64_t x1, const std::uint8_t* coverage, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
              if (coverage[i] != 0) sink(x1 + static_cast<std::int64_t>(i), row, coverage[i]);
          });
}

namespace {

// The pen's letters over what the canvas holds inside `clip`, which lies
// within the canvas.
void paint_letters(GlyphCache& cache, Canvas& canvas, std::u16string_view text, std::int64_t x1, std::int64_t y1,
                   const Box& clip, int font_id, const PenBlend& blend) {
  const auto pixels = canvas.pixels();
  const std::int64_t width = canvas.width();
  lay_out(cache, text, x1, y1, clip, font_id,
          [&](std::int64_t row, std::int64_t first, const std::uint8_t* coverage, std::size_t count) {
            // No bounds check is made here: it rests on the clip lying within the canvas, as
            // lay_out gives no row outside the clip.
            std::uint16_t* p = pixels.data() + row * width + first;
            for (std::size_t i = 0; i < count; ++i, ++p)
              if (coverage[i] != 0) *p = blend(*p, coverage[i]);
          });
}

// Rows of a box inside the canvas, as one block and back.
std::vector<std::uint16_t> copy_rows(const Canvas& canvas, const Box& box) {
  // The copy is packed at the box's width, while the canvas is stepped by its own. The box must
  // lie inside the canvas; 2 * w is the row's size in bytes.
  const std::size_t w = static_cast<std::size_t>(box.width());
  std::vector<std::uint16_t> to(w * static_cast<std::size_t>(box.height()));
  const std::uint16_t* from = canvas.pixels().data();
  for (std::int64_t y = box.y1; y <= box.y2; ++y)
    std::memcpy(to.data() + static_cast<std::size_t>(y - box.y1) * w, from + y * canvas.width() + box.x1, 2 * w);
  return to;
}

// `rows` must come from copy_rows for a box of the same size, as no length is checked. It stops at
// the first row that differs.
bool rows_equal(const Canvas& canvas, const Box& box, const std::vector<std::uint16_t>& rows) {
  const std::size_t w = static_cast<std::size_t>(box.width());
  const std::uint16_t* at = canvas.pixels().data();
  for (std::int64_t y = box.y1; y <= box.y2; ++y)
    if (std::memcmp(rows.data() + static_cast<std::size_t>(y - box.y1) * w, at + y * canvas.width() + box.x1, 2 * w) != 0)
      return false;
  return true;
}

void paste_rows(Canvas& canvas, const Box& box, const std::vector<std::uint16_t>& from) {
  const std::size_t w = static_cast<std::size_t>(box.width());
  std::uint16_t* to = canvas.pixels().data();
  for (std::int64_t y = box.y1; y <= box.y2; ++y)
    std::memcpy(to + y * canvas.width() + box.x1, from.data() + static_cast<std::size_t>(y - box.y1) * w, 2 * w);
}

}  // namespace

void FontSet::draw_text(Canvas& canvas, std::u16string_view text, std::int64_t x1,
                        std::int64_t y1, std::int64_t x2, std::int64_t y2, int font_id,
                        int /*attr*/, const Rgba* pen, const Rgba* brush) const {
  const Box box{x1, y1, x2, y2};
  const bool letters = pen != nullptr && !is_transparent(*pen);
  const bool ground = brush != nullptr && !is_transparent(*brush);
  // Drawing uses the clip, but text is still laid out from the box's own corner, so a box partly
  // off the canvas shows the matching part of its text.
  const Box clip = intersect(box, canvas.bounds());
  if (clip.empty() || (!letters && !ground)) return;
  std::lock_guard lock(impl_->mutex);
  // A box inside the canvas is kept: drawn again on the same ground, its
  // pixels are copied.
  const bool kept = clip == box && box.width() * box.height() <= TextRunCache::kMaxPixels;
  // The key holds the box's size but not its position, so a text drawn before can be pasted
  // elsewhere if the ground there matches. Transparent colours are stored as Rgba{}, since they
  // draw nothing.
  const TextRunKey key{text, font_id, letters ? *pen : Rgba{}, ground ? *brush : Rgba{}, box.width(), box.height()};
  std::vector<std::uint16_t> under;
  if (kept) {
    // An opaque brush hides the old pixels, so they are neither compared nor saved.
    const bool opaque = ground && is_opaque(*brush);
    if (const auto* run = impl_->runs.find(key); run && (opaque || rows_equal(canvas, box, run->under))) {
      paste_rows(canvas, box, run->pixels);
      return;
    }
    // Must happen before the fill below, or the saved ground would already hold the new drawing.
    if (!opaque) under = copy_rows(canvas, box);
  }
  // The ground goes first, because the letters' soft edges blend with what is already on the
  // canvas.
  if (ground) canvas.fill_box(box, *brush);
  if (letters) paint_letters(impl_->cache, canvas, text, x1, y1, clip, font_id, impl_->blend_of(*pen));
  // Taken after both steps, so the stored pixels are the finished box.
  if (kept) impl_->runs.keep(key, std::move(under), copy_rows(canvas, box));
}

const FontSet& shared_font_set() {
  static std::mutex mutex;
  static std::unique_ptr<FontSet> fonts;
  // Held while the set is made, so threads arriving together get the same one. If construction
  // throws, the pointer stays null and the next call tries again.
  std::lock_guard lock(mutex);
  if (!fonts) fonts = std::make_unique<FontSet>();
  return *fonts;
}

}  // namespace phone::display
