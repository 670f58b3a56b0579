#include "phone/lib/secrets/redactor.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "phone/lib/text/cp1251.h"

namespace phone::secrets {

namespace {

constexpr std::string_view kFieldStarts = "?&; \t\r\n\"'<>,";

// The bytes that end a value, as a table: a value is scanned once, not
// once for each of its delimiters.
struct Delimiters {
  std::array<bool, 256> is{};
  constexpr explicit Delimiters(std::string_view ends) {
    for (const char c : ends) is[static_cast<std::uint8_t>(c)] = true;
  }
};
constexpr Delimiters kQueryValueDelimiters(kQueryValueEnds);
constexpr Delimiters kCookieValueDelimiters(kCookieValueEnds);

const Delimiters& ends_of(FieldKind kind) {
  return kind == FieldKind::kCookie ? kCookieValueDelimiters : kQueryValueDelimiters;
}

// The end of a value starting at `begin`: the first of `ends`, or npos.
std::size_t value_end(std::string_view text, std::size_t begin, const Delimiters& ends) {
  for (std::size_t i = begin; i < text.size(); ++i) {
    if (ends.is[static_cast<std::uint8_t>(text[i])]) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool starts_field(std::string_view text, std::size_t at) {
  return at == 0 || kFieldStarts.find(text[at - 1]) != std::string_view::npos;
}

void Redactor::add_field(std::string_view name, FieldKind kind) {
  if (name.empty() || std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return f.name == name; }))
    return;
  fields_.push_back({std::string(name), kind});
  longest_field_ = std::max(longest_field_, name.size() + 1);
}

std::vector<std::string> Redactor::field_names() const {
  std::vector<std::string> names;
  for (const auto& f : fields_) names.push_back(f.name);
  return names;
}

void Redactor::add_value(std::string_view cp1251) {
  if (cp1251.size() < kShortestValue) return;
  // The same cookies pass in every request: a known value costs a lookup.
  if (knows(cp1251)) return;
  values_.emplace(cp1251);
  values_.insert(cp1251_to_utf8(cp1251));
}

std::string Redactor::redact(std::string text) const {
  // Fields first: a value cut off at the end of the text is masked too.
  for (const auto& [name, kind] : fields_) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      const std::size_t eq = at + name.size();
      if (eq >= text.size() || text[eq] != '=' || !starts_field(text, at)) continue;
      const std::size_t begin = eq + 1;
      std::size_t end = value_end(text, begin, ends_of(kind));
      if (end == std::string::npos) end = text.size();
      if (end == begin || std::string_view(text).substr(begin, end - begin) == kMask) continue;
      text.replace(begin, end - begin, kMask);
    }
  }
  return mask_values(std::move(text));
}

std::string Redactor::mask_values(std::string text) const {
  for (const auto& v : values_) {
    for (std::size_t at = text.find(v); at != std::string::npos; at = text.find(v, at + kMask.size()))
      text.replace(at, v.size(), kMask);
  }
  return text;
}

std::vector<std::string> Redactor::complete_field_values(std::string_view text) const {
  std::vector<std::string> out;
  if (fields_.empty()) return out;
  // Every field stands before an '=': the texts have few of them, so the
  // names are compared there instead of being searched for one by one.
  for (std::size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
    for (const auto& [name, kind] : fields_) {
      if (name.size() > eq) continue;
      const std::size_t at = eq - name.size();
      if (text.compare(at, name.size(), name) != 0 || !starts_field(text, at)) continue;
      const std::size_t begin = eq + 1;
      const std::size_t end = value_end(text, begin, ends_of(kind));
      if (end != std::string_view::npos && end > begin) out.emplace_back(text.substr(begin, end - begin));
    }
  }
  return out;
}

}  // namespace phone::secrets
