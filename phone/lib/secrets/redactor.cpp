#include "phone/lib/secrets/redactor.h"

#include <algorithm>

#include "phone/lib/text/cp1251.h"

namespace phone::secrets {

namespace {

constexpr std::string_view kFieldStarts = "?&; \t\r\n\"'<>,";

// The end of a value starting at `begin`: the first of `ends`, or npos.
std::size_t value_end(std::string_view text, std::size_t begin, std::string_view ends) {
  return text.find_first_of(ends, begin);
}

}  // namespace

bool starts_field(std::string_view text, std::size_t at) {
  return at == 0 || kFieldStarts.find(text[at - 1]) != std::string_view::npos;
}

void Redactor::add_field(std::string_view name) {
  if (name.empty() || std::find(fields_.begin(), fields_.end(), name) != fields_.end()) return;
  fields_.emplace_back(name);
  longest_field_ = std::max(longest_field_, name.size() + 1);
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
  for (const auto& name : fields_) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      const std::size_t eq = at + name.size();
      if (eq >= text.size() || text[eq] != '=' || !starts_field(text, at)) continue;
      const std::size_t begin = eq + 1;
      std::size_t end = value_end(text, begin, kValueEnds);
      if (end == std::string::npos) end = text.size();
      if (end == begin || std::string_view(text).substr(begin, end - begin) == kMask) continue;
      text.replace(begin, end - begin, kMask);
    }
  }
  for (const auto& v : values_) {
    for (std::size_t at = text.find(v); at != std::string::npos; at = text.find(v, at + kMask.size()))
      text.replace(at, v.size(), kMask);
  }
  return text;
}

std::vector<std::string> Redactor::complete_field_values(std::string_view text) const {
  std::vector<std::string> out;
  for (const auto& name : fields_) {
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
      const std::size_t eq = at + name.size();
      if (eq >= text.size() || text[eq] != '=' || !starts_field(text, at)) continue;
      const std::size_t begin = eq + 1;
      for (auto ends : {kValueEnds, kCookieValueEnds}) {
        const std::size_t end = value_end(text, begin, ends);
        if (end != std::string_view::npos && end > begin) out.emplace_back(text.substr(begin, end - begin));
      }
    }
  }
  return out;
}

}  // namespace phone::secrets
