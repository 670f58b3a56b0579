// The build step that writes the settings block's texts as Windows-1251
// bytes, so any host compiler gives the agent's bytes.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tools/bcfg/cp1251_literals.h"

namespace {

using bcfg_cli::cp1251_literals;
using bcfg_cli::LiteralError;

TEST(Cp1251Literals, PlainLiteralsBecomeBytesAndTheRestStays) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"f(\"Да\");", "f(\"\\xC4\\xE0\");"},
      {"\"Привет\"", "\"\\xCF\\xF0\\xE8\\xE2\\xE5\\xF2\""},
      // A hex digit after an escape would become part of it: the literal is split.
      {"\"Яa1\"", "\"\\xDF\" \"a1\""},
      {"\"Я9\"", "\"\\xDF\" \"9\""},
      {"\"Я x\"", "\"\\xDF x\""},
      // Escapes already there are kept whole, quotes inside too.
      {"\"0:\\\\ZBin\\\\\" \"\\\"Я\\\"\"", "\"0:\\\\ZBin\\\\\" \"\\\"\\xDF\\\"\""},
      {"\"№ ё Ё\"", "\"\\xB9 \\xB8 \\xA8\""},
      // Comments, character literals, digit separators, other encodings.
      {"// Я \"Я\"\nx", "// Я \"Я\"\nx"},
      {"/* \"Я\" */ \"Я\"", "/* \"Я\" */ \"\\xDF\""},
      {"'\"' \"Я\"", "'\"' \"\\xDF\""},
      {"1'000 \"Я\"", "1'000 \"\\xDF\""},
      {"u8\"Я\" u\"Я\" L\"Я\"", "u8\"Я\" u\"Я\" L\"Я\""},
      {"R\"x(\"Я\")x\" \"Я\"", "R\"x(\"Я\")x\" \"\\xDF\""},
      {"#include \"a/b.h\"\n", "#include \"a/b.h\"\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = cp1251_literals(c.source);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.source << ": " << std::get<LiteralError>(r).reason;
    EXPECT_EQ(std::get<std::string>(r), c.expected) << c.source;
  }
}

TEST(Cp1251Literals, WhatWindows1251CannotHoldIsAnErrorWithItsLine) {
  struct Case {
    const char* source;
    int line;
    const char* reason_part;
  };
  const Case cases[] = {
      {"\"ok\"\n\n\"€ fine, 中 not\"", 3, "'中' has no Windows-1251 form"},
      {"/* one\ntwo */ \"😀\"", 2, "has no Windows-1251 form"},
      {"x\n\"\xD0\"", 2, "not UTF-8"},
      {"\"\xFF\xFE\"", 1, "not UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = cp1251_literals(c.source);
    ASSERT_TRUE(std::holds_alternative<LiteralError>(r)) << c.source;
    const auto& e = std::get<LiteralError>(r);
    EXPECT_EQ(e.line, c.line) << c.source;
    EXPECT_NE(e.reason.find(c.reason_part), std::string::npos) << e.reason;
  }
}

}  // namespace
