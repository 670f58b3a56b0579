/*
 * Finds drawn text by hash and then by full key, and overwrites the run with the oldest stamp once
 * kMaxRuns are held. find and keep share lookup and stamp the run from one rising clock, which is
 * what orders eviction. A pointer got from find may dangle or show another run after the next
 * keep, which can grow runs_ or reuse a slot.
 */
#include "phone/lib/display/text_run_cache.h"

#include <algorithm>
#include <functional>

namespace phone::display {
namespace {

std::uint32_t packed(const Rgba& c) {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
}

}  // namespace

std::uint64_t TextRunKey::hash() const {
  std::uint64_t h = std::hash<std::u16string_view>{}(text);
  auto mix = [&h](std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(static_cast<std::uint32_t>(font_id));
  mix(std::uint64_t{packed(pen)} << 32 | packed(brush));
  mix(static_cast<std::uint64_t>(width) << 32 ^ static_cast<std::uint64_t>(height));
  return h;
}

TextRunCache::Run* TextRunCache::lookup(const TextRunKey& key, std::uint64_t hash) {
  // Different keys can share a hash, so a match needs the whole key compared.
  for (auto [it, end] = by_hash_.equal_range(hash); it != end; ++it) {
    Run& run = runs_[it->second];
    if (run.text == key.text && run.font_id == key.font_id && run.pen == key.pen && run.brush == key.brush &&
        run.width == key.width && run.height == key.height)
      return &run;
  }
  return nullptr;
}

const TextRunCache::Run* TextRunCache::find(const TextRunKey& key) {
  Run* run = lookup(key, key.hash());
  if (run) run->used = ++clock_;
  return run;
}

void TextRunCache::keep(const TextRunKey& key, std::vector<std::uint16_t> under, std::vector<std::uint16_t> pixels) {
  const std::uint64_t hash = key.hash();
  Run* run = lookup(key, hash);
  if (!run) {
    if (runs_.size() < kMaxRuns) {
      run = &runs_.emplace_back();
    } else {
      run = &*std::min_element(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.used < b.used; });
      const std::size_t index = static_cast<std::size_t>(run - runs_.data());
      // The entry for the old hash must go before the slot is refilled, or that hash would still
      // lead here; matching the index spares other runs that share the hash.
      for (auto [it, end] = by_hash_.equal_range(run->hash); it != end; ++it)
        if (it->second == index) {
          by_hash_.erase(it);
          break;
        }
    }
    run->hash = hash;
    by_hash_.emplace(hash, static_cast<std::size_t>(run - runs_.data()));
  }
  run->text.assign(key.text);
  run->font_id = key.font_id;
  run->pen = key.pen;
  run->brush = key.brush;
  run->width = key.width;
  run->height = key.height;
  run->under = std::move(under);
  run->pixels = std::move(pixels);
  run->used = ++clock_;
}

}  // namespace phone::display
