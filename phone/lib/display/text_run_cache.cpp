#include "phone/lib/display/text_run_cache.h"

#include <functional>

namespace phone::display {
namespace {

std::uint32_t packed(const Rgba& c) {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
}

}  // namespace

std::size_t TextRunKeyHash::operator()(const TextRunKey& k) const {
  std::size_t h = std::hash<std::u16string_view>{}(k.text);
  auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.font_id)));
  mix(std::uint64_t{packed(k.pen)} << 32 | packed(k.brush));
  mix(static_cast<std::uint64_t>(k.width) << 32 ^ static_cast<std::uint64_t>(k.height));
  return h;
}

const TextRunCache::Run* TextRunCache::find(const TextRunKey& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  runs_.splice(runs_.begin(), runs_, it->second);
  return &*it->second;
}

void TextRunCache::keep(Run run) {
  if (auto it = index_.find(run.key); it != index_.end()) {
    it->second->under = std::move(run.under);
    it->second->pixels = std::move(run.pixels);
    runs_.splice(runs_.begin(), runs_, it->second);
    return;
  }
  if (runs_.size() >= kMaxRuns) {
    index_.erase(runs_.back().key);
    runs_.pop_back();
  }
  runs_.push_front(std::move(run));
  index_.emplace(runs_.front().key, runs_.begin());
}

}  // namespace phone::display
