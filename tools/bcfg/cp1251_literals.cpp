/*
 * Scans the source once from left to right and builds the converted copy as it goes. The main loop
 * tells comments, character literals and strings apart by their first characters and passes each
 * to a helper, which copies or rewrites it and moves the shared position past it. Every helper
 * must keep the position, the output and the line count in step, since the line goes into the
 * error. The first error ends the scan.
 */
#include "tools/bcfg/cp1251_literals.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "phone/lib/text/cp1251.h"

namespace bcfg_cli {

namespace {

bool is_ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// A \x escape in C++ has no length limit and swallows every hex digit after it, which is why these
// characters matter after a rewritten byte.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One UTF-8 sequence at `at`: the code point and its length, or nothing.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  // ASCII and continuation bytes get length 0 and are refused, so the caller must deal with ASCII
  // first.
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || b >= 0xF8 || at + len > s.size()) return std::nullopt;
  // Keeps the payload bits of the lead byte. For D0 9F the length is 2 and the mask 0x1F: 0x10
  // shifted by 6, plus 0x1F, gives U+041F.
  char32_t cp = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  return std::pair{cp, len};
}

// Holds only a view of the source, which must outlive it, and is good for one run, because the
// output is moved out at the end.
class Converter {
 public:
  explicit Converter(std::string_view src) : src_(src) {}

  std::variant<std::string, LiteralError> run() {
    while (at_ < src_.size()) {
      const char c = src_[at_];
      if (c == '\n') ++line_;
      // Comments are tested before quotes, so an apostrophe or quote inside one does not open a
      // literal. The newline ending a // comment is left for the loop, which counts it.
      if (starts("//")) copy_until("\n", false);
      else if (starts("/*")) copy_until("*/", true);
      else if (c == '\'' && !(at_ > 0 && is_ident(src_[at_ - 1]))) copy_quoted('\'');  // not 1'000
      else if (c == '"') {
        if (!literal()) return error_;
      } else {
        out_ += c;
        ++at_;
      }
    }
    return std::move(out_);
  }

 private:
  bool starts(std::string_view s) const { return src_.substr(at_, s.size()) == s; }

  // Copies through `end` (kept when `include_end`, else left for the loop).
  void copy_until(std::string_view end, bool include_end) {
    auto stop = src_.find(end, at_ + 2);
    stop = stop == std::string_view::npos ? src_.size() : stop + (include_end ? end.size() : 0);
    for (auto i = at_; i < stop; ++i) line_ += src_[i] == '\n';
    out_.append(src_.substr(at_, stop - at_));
    at_ = stop;
  }

  void copy_quoted(char quote) {
    out_ += src_[at_++];
    while (at_ < src_.size() && src_[at_] != quote && src_[at_] != '\n') {
      // Copies the backslash here and the next character below, so an escaped quote does not end
      // the literal.
      if (src_[at_] == '\\' && at_ + 1 < src_.size()) out_ += src_[at_++];
      out_ += src_[at_++];
    }
    if (at_ < src_.size() && src_[at_] == quote) out_ += src_[at_++];
  }

  // The identifier just before the quote, if any: a literal's prefix.
  std::string_view prefix() const {
    // Looks back in the source only; the prefix itself has already been copied by the main loop.
    std::size_t b = at_;
    while (b > 0 && is_ident(src_[b - 1])) --b;
    return src_.substr(b, at_ - b);
  }

  bool literal() {
    const auto p = prefix();
    // Testing the last letter also covers combined prefixes such as u8R and LR.
    if (!p.empty() && p.back() == 'R') {
      // R"delim( ... )delim"
      const auto open = src_.find('(', at_);
      if (open == std::string_view::npos) return fail("a raw literal without its '('");
      // For R"x(...)x" this is )x", so quotes and plain parentheses inside the text do not end it.
      const std::string close = ")" + std::string(src_.substr(at_ + 1, open - at_ - 1)) + "\"";
      auto end = src_.find(close, open);
      end = end == std::string_view::npos ? src_.size() : end + close.size();
      for (auto i = at_; i < end; ++i) line_ += src_[i] == '\n';
      out_.append(src_.substr(at_, end - at_));
      at_ = end;
      return true;
    }
    if (!p.empty()) {  // u8"", u"", U"", L"" keep their own encodings
      copy_quoted('"');
      return true;
    }
    out_ += src_[at_++];
    bool after_escape = false;  // the last thing written was \xHH
    while (at_ < src_.size() && src_[at_] != '"' && src_[at_] != '\n') {
      const char c = src_[at_];
      if (static_cast<unsigned char>(c) < 0x80) {
        // "П1" must become "\xCF" "1", since \xCF1 would be a single escape. Only the first
        // character after an escape can need the split.
        if (after_escape && is_hex(c)) out_ += "\" \"";
        after_escape = false;
        if (c == '\\' && at_ + 1 < src_.size()) out_ += src_[at_++];
        out_ += src_[at_++];
        continue;
      }
      const auto decoded = decode_utf8(src_, at_);
      if (!decoded) return fail("bytes that are not UTF-8 in a string literal");
      const auto [cp, len] = *decoded;
      // The range is checked before narrowing, or U+1F600 would be cut to U+F600 and looked up as
      // a different character.
      const auto byte = cp > 0xFFFF ? std::nullopt : phone::u16_to_cp1251(static_cast<char16_t>(cp));
      if (!byte) return fail("'" + std::string(src_.substr(at_, len)) + "' has no Windows-1251 form");
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", *byte);
      out_ += hex;
      after_escape = true;
      at_ += len;
    }
    // An unterminated literal stops at the newline or the end and gets no closing quote, which
    // leaves the error to the compiler.
    if (at_ < src_.size() && src_[at_] == '"') out_ += src_[at_++];
    return true;
  }

  bool fail(std::string reason) {
    error_ = LiteralError{line_, std::move(reason)};
    return false;
  }

  std::string_view src_;
  std::size_t at_ = 0;
  int line_ = 1;
  std::string out_;
  LiteralError error_;
};

}  // namespace

std::variant<std::string, LiteralError> cp1251_literals(std::string_view source) {
  return Converter(source).run();
}

}  // namespace bcfg_cli
