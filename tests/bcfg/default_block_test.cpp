// The agent's compiled-in settings block, read back through the file
// library as the platform's settings editor would read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "phone/lib/bcfg/check.h"
#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/bcfg/value_text.h"
#include "phone/lib/text/cp1251.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

using namespace phone::bcfg;

// Parses the compiled-in settings block and compares it with a separately written record table,
// known offsets, level depths and default values. default_file gives each test that needs one a
// newly parsed SettingsFile, whose records, find, get and value_of are then held against the raw
// bytes. The offsetof checks tie the same numbers to the ConfigBlock struct, so the struct and the
// parsed records have to agree on where a value lies.
SettingsFile default_file() {
  auto parsed = SettingsFile::parse(config_default_bytes());
  // An ASSERT needs a function returning void, so the failure is only recorded here and the
  // function goes on.
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return std::move(*parsed);
}

// The expected header of one record. A header takes 44 bytes: type 4, label 32, min and max 4
// each. The value follows, so Email at 0 with 128 value bytes puts the next record at 172, or
// 0xAC.
struct Row {
  std::size_t offset;
  std::uint32_t type;
  const char* label;  // UTF-8
  // The meaning depends on the type: text lengths, number limits, coordinate limits, or for a
  // selection the item count as max, so 2 allows the indexes 0 and 1.
  std::int32_t min, max;
  // A closing marker has the depth of the records inside the level it closes: 1 at 0x430, but 0 at
  // 0x45C, where no level is open.
  std::size_t depth;
};

// The record table of the block, independent of how config_data.cpp spells it.
const Row kTable[] = {
    {0x000, 4, "Email", 3, 127, 0},
    {0x0AC, 6, "Пароль", 3, 127, 0},
    {0x158, 2, "Папка эльфа", 3, 127, 0},
    {0x204, 3, "Время обновления(мин.)", 1, 100, 0},
    {0x234, 9, "Оповещения", 2, 0, 0},
    {0x260, 5, "Вибрация", 0, 2, 1},
    {0x2D0, 3, "Сила вибрации", 1, 100, 1},
    {0x300, 3, "Количество вибраций", 1, 100, 1},
    {0x330, 3, "Продолжительность вибраций(сек.)", 1, 100, 1},
    {0x360, 3, "Пауза между вибрациями(сек.)", 1, 100, 1},
    {0x390, 5, "Звук", 0, 2, 1},
    {0x400, 3, "Громкость", 1, 4, 1},
    {0x430, 9, "", 0, 0, 1},
    {0x45C, 9, "", 0, 0, 0},
    {0x488, 9, "Всплывающие сообщения", 2, 0, 0},
    {0x4B4, 5, "Показывать", 0, 2, 1},
    {0x524, 8, "Цвет фона", 0, 0, 1},
    {0x554, 8, "Цвет шрифта", 0, 0, 1},
    {0x584, 3, "Скругление рамки", 1, 100, 1},
    {0x5B4, 7, "Надпись", 0, 176, 1},
    {0x5E8, 7, "Иконка", 0, 176, 1},
    {0x61C, 5, "Тип анимации", 0, 3, 1},
    {0x6AC, 3, "Авто закрытие сообщения(мин.)", 1, 100, 1},
    {0x6DC, 9, "", 0, 0, 1},
    {0x708, 9, "Навигация", 2, 0, 0},
    {0x734, 5, "При открытии использовать", 0, 2, 1},
    {0x7A4, 9, "", 0, 0, 1},
    {0x7D0, 9, "Подключение", 2, 0, 0},
    {0x7FC, 3, "Таймаут при подключении(сек.)", 1, 100, 1},
    {0x82C, 5, "Сообщать об ошибке", 0, 2, 1},
    {0x89C, 9, "", 0, 0, 1},
    {0x8C8, 9, "Инфо на Idle", 2, 0, 0},
    {0x8F4, 5, "Показывать", 0, 2, 1},
    {0x964, 8, "Цвет шрифта", 0, 0, 1},
    {0x994, 5, "Друзья", 0, 2, 1},
    {0xA04, 7, "Положение", 0, 176, 1},
    {0xA38, 5, "Сообщения", 0, 2, 1},
    {0xAA8, 7, "Положение", 0, 176, 1},
    {0xADC, 5, "События", 0, 2, 1},
    {0xB4C, 7, "Положение", 0, 176, 1},
    {0xB80, 5, "Фото", 0, 2, 1},
    {0xBF0, 7, "Положение", 0, 176, 1},
    {0xC24, 5, "Видео", 0, 2, 1},
    {0xC94, 7, "Положение", 0, 176, 1},
    {0xCC8, 5, "Группы", 0, 2, 1},
    {0xD38, 7, "Положение", 0, 176, 1},
    {0xD6C, 9, "", 0, 0, 1},
};

TEST(DefaultBlock, HeadersMatchTheRecordTable) {
  ASSERT_EQ(config_default_bytes().size(), 3480u);
  auto file = default_file();
  // Has to hold before the loop, which uses one index for both lists.
  ASSERT_EQ(file.records().size(), std::size(kTable));
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    const auto& r = file.records()[i];
    const auto& row = kTable[i];
    SCOPED_TRACE("record " + std::to_string(i + 1));
    EXPECT_EQ(r.offset, row.offset);
    EXPECT_EQ(r.type, row.type);
    EXPECT_EQ(r.label, row.label);
    // Compares the stored bytes as well as the decoded label, so a wrong encoding cannot hide
    // behind the conversion.
    EXPECT_EQ(r.label_cp1251, phone::utf8_to_cp1251(row.label));
    EXPECT_EQ(r.min, row.min);
    EXPECT_EQ(r.max, row.max);
    EXPECT_EQ(r.depth, row.depth);
  }
  const auto& last = file.records().back();
  // The last record is a bare closing marker: 0xD6C is 3436, and its 44 header bytes end exactly
  // at 3480.
  EXPECT_EQ(last.value_offset + last.value_size, 3480u);
}

TEST(DefaultBlock, ValuesOtherCodeReadsByOffset) {
  auto file = default_file();
  // A value starts 44 (0x2C) bytes after its record: 0x260 + 0x2C = 0x28C.
  EXPECT_EQ((*file.find("Оповещения/Вибрация"))->value_offset, 0x28Cu);
  EXPECT_EQ((*file.find("Подключение/Таймаут при подключении(сек.)"))->value_offset, 0x828u);
  // The sixth position record is at 0xD38, so x is at 0xD64 and y, 4 bytes on, at 0xD68.
  EXPECT_EQ((*file.find("Инфо на Idle/Положение#6"))->value_offset + 4, 0xD68u);
  EXPECT_EQ(offsetof(ConfigBlock, use_vibra.value), 0x28Cu);
  EXPECT_EQ(offsetof(ConfigBlock, reconnect_timeout.value), 0x828u);
  EXPECT_EQ(offsetof(ConfigBlock, groups_pos.y), 0xD68u);
}

TEST(DefaultBlock, LabelOfRecord9FillsAll32BytesWithoutTerminator) {
  auto bytes = config_default_bytes();
  // The label field starts after the 4 type bytes. In Windows-1251 each of the 32 characters takes
  // one byte, which leaves no room for a NUL.
  auto field = bytes.subspan(0x330 + 4, 32);
  EXPECT_TRUE(std::none_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; }));
  auto file = default_file();
  EXPECT_EQ(file.records()[8].label_cp1251.size(), 32u);
  // A reader that looked only for a NUL would take the first byte of min, 1, as a 33rd character.
  EXPECT_EQ(file.records()[8].min, 1);  // the bytes right after the label are min, not label
}

TEST(DefaultBlock, UnusedBytesOfTextFieldsAreNul) {
  auto file = default_file();
  auto bytes = config_default_bytes();
  auto zero_after_text = [](std::span<const std::uint8_t> field) {
    // A field without a NUL passes, because nothing is left to test after its end; the full
    // 32-byte label needs this.
    auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::all_of(end, field.end(), [](std::uint8_t b) { return b == 0; });
  };
  for (const auto& r : file.records()) {
    SCOPED_TRACE(r.path());
    EXPECT_TRUE(zero_after_text(bytes.subspan(r.offset + 4, 32)));
    auto value = file.value_of(r);
    if (r.is_text()) {
      EXPECT_TRUE(zero_after_text(value));
    }
    if (r.type == kTypeSelect) {
      // A selection holds a 4-byte index and then items of 32 bytes each. With two items that is
      // 68 bytes: the record at 0x260 has 44 + 68 = 112 and ends at 0x2D0.
      for (std::size_t at = 4; at < value.size(); at += 32) EXPECT_TRUE(zero_after_text(value.subspan(at, 32)));
    }
  }
}

TEST(DefaultBlock, LevelsIncludingTwoClosingMarkersInARow) {
  auto file = default_file();
  const auto& r = file.records();
  EXPECT_TRUE(r[4].is_level_open());
  EXPECT_TRUE(r[12].is_level_close());
  EXPECT_EQ(r[12].depth, 1u);  // closes "Оповещения"
  EXPECT_TRUE(r[13].is_level_close());
  EXPECT_EQ(r[13].depth, 0u);  // nothing left to close
  EXPECT_EQ(r[14].path(), "Всплывающие сообщения");
  EXPECT_EQ(r[11].path(), "Оповещения/Громкость");
  EXPECT_EQ(r[3].path(), "Время обновления(мин.)");
  // Equal labels are numbered within their level: records 35 and 37 are the first and second
  // "Положение", and 39 is the third.
  EXPECT_EQ(r[39].path(), "Инфо на Idle/Положение#3");
  for (const auto& rec : r) {
    // Closing markers have an empty label and nothing to look up. For all other records the path
    // has to lead back to the same record, even where a label such as "Показывать" occurs in two
    // levels.
    if (!rec.is_level_close()) {
      EXPECT_EQ((*file.find(rec.path()))->index, rec.index) << rec.path();
    }
  }
}

TEST(DefaultBlock, DefaultValues) {
  struct Case {
    const char* path;
    const char* value;
  };
  // Values are in the form get returns them: a selection as its index, a colour or position as
  // numbers joined by commas. A repeated label without a number means the first one.
  const Case cases[] = {
      {"Email", ""},
      {"Пароль", ""},
      {"Папка эльфа", "0:\\ZBin\\Quillmora\\"},
      {"Время обновления(мин.)", "1"},
      {"Оповещения/Вибрация", "1"},
      {"Оповещения/Сила вибрации", "15"},
      {"Оповещения/Количество вибраций", "2"},
      {"Оповещения/Продолжительность вибраций(сек.)", "1"},
      {"Оповещения/Пауза между вибрациями(сек.)", "1"},
      {"Оповещения/Звук", "0"},
      {"Оповещения/Громкость", "2"},
      {"Всплывающие сообщения/Показывать", "1"},
      {"Всплывающие сообщения/Цвет фона", "0,0,0,70"},
      {"Всплывающие сообщения/Цвет шрифта", "255,255,255,100"},
      {"Всплывающие сообщения/Скругление рамки", "5"},
      {"Всплывающие сообщения/Надпись", "36,82"},
      {"Всплывающие сообщения/Иконка", "16,66"},
      {"Всплывающие сообщения/Тип анимации", "1"},
      {"Всплывающие сообщения/Авто закрытие сообщения(мин.)", "1"},
      {"Навигация/При открытии использовать", "1"},
      {"Подключение/Таймаут при подключении(сек.)", "30"},
      {"Подключение/Сообщать об ошибке", "1"},
      {"Инфо на Idle/Показывать", "1"},
      {"Инфо на Idle/Цвет шрифта", "0,0,0,100"},
      {"Инфо на Idle/Друзья", "1"},
      {"Инфо на Idle/Сообщения", "1"},
      {"Инфо на Idle/События", "1"},
      {"Инфо на Idle/Фото", "1"},
      {"Инфо на Idle/Видео", "1"},
      {"Инфо на Idle/Группы", "1"},
      {"Инфо на Idle/Положение", "0,0"},
      {"Инфо на Idle/Положение#6", "0,0"},
  };
  auto file = default_file();
  for (const auto& c : cases) {
    auto got = file.get(c.path);
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
    EXPECT_EQ(*got, c.value) << c.path;
  }
  // An empty result means no findings; the expected size is passed along because check compares
  // the length too.
  EXPECT_TRUE(check(config_default_bytes(), {kAgentBlockSize}).empty());
}

TEST(DefaultBlock, SelectionItems) {
  auto file = default_file();
  auto items = [&](const char* path) {
    // find yields a pointer to a record of file, so file has to outlive its use; the lambda
    // therefore holds it by reference.
    const Record* r = *file.find(path);
    return item_texts(*r, file.value_of(*r));
  };
  using Items = std::vector<std::string>;
  EXPECT_EQ(items("Оповещения/Вибрация"), (Items{"Нет", "Да"}));
  EXPECT_EQ(items("Всплывающие сообщения/Тип анимации"), (Items{"Нет", "Разворачивание", "Появление"}));
  // The order matters, as only the index is stored: the default of 1 selects QM_MAIN_HOST.
  EXPECT_EQ(items("Навигация/При открытии использовать"), (Items{QM_MOBILE_HOST, QM_MAIN_HOST}));
  // The record at 0x734 has its index at 0x760, and the items begin 4 bytes later.
  EXPECT_EQ(offsetof(ConfigBlock, use_host.items), 0x764u);  // cfgcbox1_6
}

}  // namespace
