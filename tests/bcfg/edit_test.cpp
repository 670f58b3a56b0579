// Reading and editing values by label path, with each record's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/text/cp1251.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

using namespace phone::bcfg;

// Edits a parsed default block in memory and checks both the text read back and the exact bytes
// that changed. The fixture parses the defaults anew for each test, and changed_offsets compares
// the current bytes with the compiled-in ones, so edits within one test add up. The last test uses
// no fixture: it builds a small block by hand for labels that look like path syntax.
class EditTest : public ::testing::Test {
 protected:
  EditTest() : file_(*SettingsFile::parse(config_default_bytes())) {}

  // Bytes that differ from the defaults, as offsets.
  std::vector<std::size_t> changed_offsets() const {
    std::vector<std::size_t> out;
    auto now = file_.bytes();
    auto before = config_default_bytes();
    // One index serves both blocks, which relies on an edit never changing the block's length.
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] != before[i]) out.push_back(i);
    }
    return out;
  }

  SettingsFile file_;
};

TEST_F(EditTest, SetThenGetRoundTrips) {
  struct Case {
    const char* path;
    const char* value;
    const char* expected;  // as get returns it
  };
  // The cases run in order on one file, so a later value replaces an earlier one, as 7 does 100.
  // Spaces around numbers are dropped, and an item text comes back as its index.
  const Case cases[] = {
      {"Email", "user@mail.example", "user@mail.example"},
      {"Пароль", "пароль-ёЁ", "пароль-ёЁ"},
      {"Папка эльфа", "4:\\Zbin\\Квилл\\", "4:\\Zbin\\Квилл\\"},
      {"Время обновления(мин.)", "100", "100"},
      {"Время обновления(мин.)", " 7 ", "7"},
      {"Оповещения/Вибрация", "0", "0"},
      {"Оповещения/Вибрация", "Да", "1"},
      {"Всплывающие сообщения/Тип анимации", "Появление", "2"},
      {"Всплывающие сообщения/Цвет фона", "1,2,3,255", "1,2,3,255"},
      {"Всплывающие сообщения/Надпись", "176, 0", "176,0"},
      {"Навигация/При открытии использовать", QM_MOBILE_HOST, "0"},
      {"Подключение/Таймаут при подключении(сек.)", "1", "1"},
      {"Инфо на Idle/Положение#1", "1,2", "1,2"},
      {"Инфо на Idle/Положение#3", "30,40", "30,40"},
      {"Инфо на Idle/Положение#6", "5,6", "5,6"},
  };
  for (const auto& c : cases) {
    auto done = file_.set(c.path, c.value);
    ASSERT_TRUE(done.ok()) << c.path << ": " << done.error();
    EXPECT_EQ(*file_.get(c.path), c.expected) << c.path;
  }
  // The plain label and "#1" name the same record, while "#2", which no case set, still has its
  // default.
  EXPECT_EQ(*file_.get("Инфо на Idle/Положение"), "1,2");
  EXPECT_EQ(*file_.get("Инфо на Idle/Положение#2"), "0,0");
  // The edits landed where the agent reads them.
  EXPECT_EQ(file_.bytes()[offsetof(ConfigBlock, groups_pos.y)], 6);
  // Numbers are stored low byte first, so 30 shows up in the first byte of x.
  EXPECT_EQ(file_.bytes()[offsetof(ConfigBlock, events_pos.x)], 30);
}

TEST_F(EditTest, AnEditChangesOnlyItsValueBytes) {
  ASSERT_TRUE(file_.set("Подключение/Таймаут при подключении(сек.)", "99").ok());
  // The default of 30 and the new 99 both fit in the lowest byte, so just one of the four value
  // bytes differs.
  EXPECT_EQ(changed_offsets(), std::vector<std::size_t>{0x828});

  // A shorter text clears the tail of the old one, and nothing outside it.
  ASSERT_TRUE(file_.set("Папка эльфа", "A:\\").ok());
  for (auto at : changed_offsets()) {
    if (at == 0x828) continue;
    EXPECT_GE(at, 0x158u + 44);
    // The value field starts after the 44 header bytes and is 128 long, room for 127 characters
    // and a NUL.
    EXPECT_LT(at, 0x158u + 44 + 128);
  }
  auto value = file_.value_of(**file_.find("Папка эльфа"));
  // "A:\" takes three bytes; the other 125 have to be NUL, or the end of the old path would remain
  // in the field.
  EXPECT_TRUE(std::all_of(value.begin() + 3, value.end(), [](std::uint8_t b) { return b == 0; }));

  // Selecting by item leaves the items alone.
  auto before = changed_offsets();
  ASSERT_TRUE(file_.set("Оповещения/Звук", "Да").ok());
  auto after = changed_offsets();
  ASSERT_EQ(after.size(), before.size() + 1);
  // The record is at 0x390, so its index is at 0x3BC. Going from 0 to 1 changes that byte alone.
  EXPECT_NE(std::find(after.begin(), after.end(), 0x3BCu), after.end());
}

TEST_F(EditTest, TextsAreStoredAsWindows1251) {
  ASSERT_TRUE(file_.set("Email", "Тест").ok());
  auto value = file_.value_of(**file_.find("Email"));
  // Four letters take four bytes in Windows-1251, and the fifth is the NUL; in UTF-8 the letters
  // alone would take eight.
  EXPECT_EQ(std::string(value.begin(), value.begin() + 5), phone::utf8_to_cp1251("Тест") + '\0');
}

TEST_F(EditTest, LimitsAreEnforcedAndTheFileKeptAsItWas) {
  struct Case {
    const char* path;
    // A std::string rather than a plain pointer, because one case has a NUL in the middle that
    // would otherwise end the text.
    std::string value;
    const char* reason;  // part of the message
  };
  // Many cases lie one step past a limit: 2 and 128 characters for 3..127, 0 and 101 for 1..100. A
  // selection with max 2 refuses index 2, since max counts the items. Numbers after "#" start at
  // 1, so "#0" finds nothing, nor does "#7" among six.
  const Case cases[] = {
      {"Email", "ab", "at least 3"},
      {"Email", std::string(128, 'x'), "at most 127"},
      {"Email", "a😀b", "no Windows-1251 form"},
      {"Email", "ab\xC3", "not valid UTF-8"},
      {"Email", std::string("ab\0c", 4), "NUL"},
      {"Папка эльфа", "0:\\ZBin", "backslash"},
      {"Время обновления(мин.)", "0", "outside the limits 1..100"},
      {"Время обновления(мин.)", "101", "outside the limits 1..100"},
      {"Время обновления(мин.)", "5x", "not a whole number"},
      {"Время обновления(мин.)", "", "not a whole number"},
      {"Время обновления(мин.)", "99999999999", "outside"},
      {"Оповещения/Громкость", "5", "1..4"},
      {"Оповещения/Вибрация", "2", "outside the limits 0..1"},
      {"Оповещения/Вибрация", "-1", "outside the limits 0..1"},
      {"Оповещения/Вибрация", "Может", "neither an index nor an item"},
      {"Всплывающие сообщения/Надпись", "177,0", "x 177 is outside"},
      {"Всплывающие сообщения/Надпись", "0,-1", "y -1 is outside"},
      {"Всплывающие сообщения/Надпись", "5", "expected x,y"},
      {"Всплывающие сообщения/Цвет фона", "0,0,256,0", "blue 256"},
      {"Всплывающие сообщения/Цвет фона", "0,0,0", "expected r,g,b,a"},
      {"Оповещения", "1", "is a level"},
      {"Нет такого", "1", "no record"},
      {"Положение", "1,1", "no record"},  // not top-level
      {"Инфо на Idle/Положение#7", "1,1", "no record"},
      {"Инфо на Idle/Положение#0", "1,1", "no record"},
  };
  for (const auto& c : cases) {
    auto done = file_.set(c.path, c.value);
    ASSERT_FALSE(done.ok()) << c.path << " = " << c.value;
    EXPECT_NE(done.error().find(c.reason), std::string::npos) << done.error();
  }
  // Checked once after all the refusals, so a partial write by any of them would be seen here.
  EXPECT_TRUE(changed_offsets().empty());
}

TEST(PathTest, EqualLabelsAndOddLabels) {
  // Two records labelled "A#2" and "A/B" at the top, then "A" twice.
  auto header = [](std::vector<std::uint8_t>& out, std::uint32_t type, std::string label, std::int32_t min,
                   std::int32_t max) {
    // Writes the number low byte first, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type >> (8 * i)));
    // Fills the label with NULs to its fixed 32 bytes, so min starts at the right place.
    label.resize(32, '\0');
    out.insert(out.end(), label.begin(), label.end());
    for (auto v : {min, max})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  };
  std::vector<std::uint8_t> bytes;
  for (auto [label, value] : {std::pair{"A#2", 1}, {"A/B", 2}, {"A", 3}, {"A", 4}}) {
    header(bytes, kTypeInt, label, 0, 10);
    // Four value bytes complete a record of 48; the small values need only the first.
    for (int i = 0; i < 4; ++i) bytes.push_back(i == 0 ? static_cast<std::uint8_t>(value) : 0);
  }
  auto file = *SettingsFile::parse(bytes);
  EXPECT_EQ(*file.get("A#2"), "1");  // the literal label comes first
  // The slash belongs to the label here, and no level named "A" exists.
  EXPECT_EQ(*file.get("A/B"), "2");
  EXPECT_EQ(*file.get("A"), "3");
  EXPECT_EQ(*file.get("A#1"), "3");
  // The second "A" is numbered within its level as usual, so its path reads the same as the first
  // record's label; looking that text up gives the first record, as above.
  EXPECT_EQ(file.records()[3].path(), "A#2");
}

}  // namespace
