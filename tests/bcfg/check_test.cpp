// Each defect that check() names, one at a time on the default block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "phone/lib/bcfg/check.h"
#include "phone/lib/bcfg/le_bytes.h"
#include "phone/lib/bcfg/settings_file.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

using namespace phone::bcfg;
using Bytes = std::vector<std::uint8_t>;

// A fresh copy for each caller, so one defect cannot leak into the next case.
Bytes defaults() {
  auto d = config_default_bytes();
  return Bytes(d.begin(), d.end());
}

// Copies the characters without a terminator and without a bounds check; the caller must stay
// inside the block. The "ab" case relies on the zero bytes already in the empty e-mail field to
// end the text.
void put_text(Bytes& b, std::size_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }

struct Defect {
  const char* name;
  std::function<void(Bytes&)> apply;
  // The start of the record, not of the damaged value: a bad number at 0x230 is reported at 0x204,
  // 44 bytes earlier. Problems of the whole block's size use 0.
  std::size_t offset;   // of the record the problem names
  const char* reason;   // part of the reason
};

// A record is a 44-byte header and then its value; the type is the header's first word and a
// selection's item count the one at 40. So 0x260 + 40 changes the count, while 0x28C changes the
// choice. A position holds x and then y, hence 0xD38 + 44 + 4 = 0xD68 for y, and cutting the block
// there leaves x alone. The 128 letters from 0xD8 end exactly at 0x158, where the next record
// starts, so only the terminator is lost.
const Defect kDefects[] = {
    {"one byte long", [](Bytes& b) { b.push_back(0); }, 0, "3481 bytes, the settings block is 3480"},
    {"one byte short", [](Bytes& b) { b.pop_back(); }, 0, "3479 bytes"},
    {"int below its limits", [](Bytes& b) { write_i32(b, 0x230, 0); }, 0x204,
     "record 4 \"Время обновления(мин.)\": value 0 is outside the limits 1..100"},
    {"int above its limits", [](Bytes& b) { write_i32(b, 0x42C, 5); }, 0x400, "Оповещения/Громкость\": value 5"},
    {"selection past its items", [](Bytes& b) { write_i32(b, 0x28C, 2); }, 0x260, "selection 2 is outside the limits 0..1"},
    {"negative selection", [](Bytes& b) { write_i32(b, 0x648, -1); }, 0x61C, "selection -1 is outside the limits 0..2"},
    {"position off screen", [](Bytes& b) { write_i32(b, 0xD68, 177); }, 0xD38,
     "\"Инфо на Idle/Положение#6\": y 177 is outside the limits 0..176"},
    {"text too short", [](Bytes& b) { put_text(b, 0x2C, "ab"); }, 0x000, "text length 2 is outside the limits 3..127"},
    {"text without terminator", [](Bytes& b) { put_text(b, 0xD8, std::string(128, 'x')); }, 0x0AC, "no terminator"},
    {"folder without backslash", [](Bytes& b) { put_text(b, 0x184 + 17, "x"); }, 0x158, "backslash"},
    {"unknown type", [](Bytes& b) { write_i32(b, 0x234, 42); }, 0x234,
     "broken record chain: record 5 at 0x234: unknown record type 42"},
    {"selection with too many items", [](Bytes& b) { write_i32(b, 0x260 + 40, 100000); }, 0x260, "100000 items"},
    {"selection with no items", [](Bytes& b) { write_i32(b, 0x260 + 40, 0); }, 0x260, "0 items"},
    {"last record cut short", [](Bytes& b) { b.resize(0xD38 + 44 + 4); }, 0xD38, "runs past the end"},
    {"header cut short", [](Bytes& b) { b.resize(0xD6C + 10); }, 0xD6C, "10 bytes left, a record header needs 44"},
};

// The premise of the other tests: with a sound starting block, a reported problem comes from the
// defect put in.
TEST(Check, DefaultBlockIsSound) {
  EXPECT_TRUE(check(config_default_bytes(), {kAgentBlockSize}).empty());
}

TEST(Check, NamesEachDefect) {
  for (const auto& d : kDefects) {
    SCOPED_TRACE(d.name);
    Bytes b = defaults();
    d.apply(b);
    auto problems = check(b, {kAgentBlockSize});
    ASSERT_FALSE(problems.empty());
    bool found = false;
    for (const auto& p : problems) {
      // A defect may cause further problems, so the search looks for the expected reason among
      // them and compares the offset only there.
      if (p.reason.find(d.reason) != std::string::npos) {
        found = true;
        EXPECT_EQ(p.offset, d.offset) << p.reason;
      }
    }
    EXPECT_TRUE(found) << "got: " << problems.front().reason;
  }
}

TEST(Check, SizeIsComparedOnlyWhenAsked) {
  Bytes b = defaults();
  // 0xD6C is 3436, which is 3480 less the 44 bytes of one header, so the cut falls between two
  // records.
  b.resize(0xD6C);  // drop the last closing marker: still a sound chain
  EXPECT_TRUE(check(b, {}).empty());
  auto problems = check(b, {kAgentBlockSize});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].reason.find("3436 bytes"), std::string::npos);
}

TEST(Check, ReportsEveryValueProblemNotJustTheFirst) {
  Bytes b = defaults();
  write_i32(b, 0x230, 0);
  // The second bad value lies several records after the first, so the check must carry on past a
  // value problem to count both.
  write_i32(b, 0x828, 1000);
  EXPECT_EQ(check(b, {kAgentBlockSize}).size(), 2u);
}

TEST(Check, EmptyTextsAreAllowedUntilFilledIn) {
  // The agent ships with empty e-mail and password although their lower
  // limit is 3: an empty text is one not set yet.
  Bytes b = defaults();
  // 0x2C is 44, the first byte of the e-mail's text; a zero there confirms that the default really
  // is empty.
  ASSERT_EQ(b[0x2C], 0);
  EXPECT_TRUE(check(b, {}).empty());
}

TEST(Check, ParseRefusesABrokenChainWithTheSameReason) {
  Bytes b = defaults();
  // This overwrites the type word of the fifth record, counted from one.
  write_i32(b, 0x234, 42);
  auto parsed = SettingsFile::parse(b);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("record 5 at 0x234: unknown record type 42"), std::string::npos);
}

}  // namespace
