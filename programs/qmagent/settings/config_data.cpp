// The compiled-in settings block: the defaults the agent starts with and
// writes out when no usable settings file exists.
#include "programs/qmagent/settings/config_data.h"

#include <cstddef>
#include <cstdint>

// Host names of the service's two sites, offered by the "При открытии
// использовать" selection.
#include "platform/build_values.h"

// Builds the agent's default settings block entirely at compile time. Small consteval builders
// each turn a label, limits and a default into one record, and make_default_block lines those
// records up in the member order of ConfigBlock. For ARM the result becomes the writable
// config_block, and assembler directives lay the global names the program reads over its fields.
// For other targets the same block is a constant, handed out as raw bytes. Both branches share one
// builder, so a changed default reaches the agent and the host tools together.
static_assert(sizeof(QM_MOBILE_HOST) - 1 <= settings_record::kItemSize - 1, "QM_MOBILE_HOST must fit an item text (31 bytes)");
static_assert(sizeof(QM_MAIN_HOST) - 1 <= settings_record::kItemSize - 1, "QM_MAIN_HOST must fit an item text (31 bytes)");

// Labels and texts are Windows-1251 bytes: one byte per Cyrillic letter.
static_assert(sizeof("Я") == 2, "settings texts must be compiled with -fexec-charset=cp1251");

namespace {

// Copies a literal into a fixed field without its terminator when the text
// fills the field, so a 32-byte label needs no 33rd byte.
template <std::size_t Field, std::size_t N>
consteval void put_text(char (&dst)[Field], const char (&src)[N]) {
  // N counts the literal's terminator, so N - 1 is the text length. "Продолжительность
  // вибраций(сек.)" is exactly 32 bytes in Windows-1251 and still passes for a 32-byte label.
  static_assert(N - 1 <= Field, "text longer than its field");
  // Copies the text only. The bytes after it stay zero because the callers value-initialize their
  // records first: "Email" writes 5 bytes and leaves 27 zeros in its label.
  for (std::size_t i = 0; i + 1 < N; ++i) dst[i] = src[i];
}

// Common start of every record. The meaning of min and max depends on the type: a range for
// numbers, the item count for selections, an opening or closing mark for levels.
template <std::size_t N>
consteval CfgHdr header(std::uint32_t type, const char (&label)[N], std::int32_t min, std::int32_t max) {
  CfgHdr h{};
  h.type = type;
  put_text(h.label, label);
  h.min = min;
  h.max = max;
  return h;
}

template <std::size_t L, std::size_t V>
consteval CfgText text(std::uint32_t type, const char (&label)[L], const char (&value)[V]) {
  // Stricter than put_text, which would accept 128 characters with no terminator. The longest
  // value is 127 characters, the same as the maximum put in the header below.
  static_assert(V <= settings_record::kTextSize, "a text value needs its terminator");
  CfgText r{};
  r.hdr = header(type, label, 3, 127);
  put_text(r.value, value);
  return r;
}

// The default is not compared with min and max here, so whoever edits a number in the block has to
// keep it inside its own limits.
template <std::size_t L>
consteval CfgInt number(const char (&label)[L], std::int32_t min, std::int32_t max, std::int32_t value) {
  CfgInt r{};
  r.hdr = header(settings_record::kInt, label, min, max);
  r.value = value;
  return r;
}

// Items sit back to back in 32-byte rows, so one without a terminator would read on into the next
// row. Unlike a label, an item may therefore have at most 31 characters.
template <std::size_t N>
consteval void put_item(char (&dst)[settings_record::kItemSize], const char (&src)[N]) {
  static_assert(N <= settings_record::kItemSize, "an item text needs its terminator");
  put_text(dst, src);
}

// The number of item arguments sets the record's size: 44 header bytes, 4 for the value and 32 per
// item, so 112 bytes for two items and 144 for three. It must match the CfgSelect<N> member in
// ConfigBlock, or the block does not compile.
template <std::size_t L, std::size_t... I>
consteval CfgSelect<sizeof...(I)> select(const char (&label)[L], std::int32_t value, const char (&... items)[I]) {
  CfgSelect<sizeof...(I)> r{};
  r.hdr = header(settings_record::kSelect, label, 0, static_cast<std::int32_t>(sizeof...(I)));
  r.value = value;
  // The fold over the comma operator runs left to right, so k places the items in argument order
  // and value can be read as a zero-based index into them.
  std::size_t k = 0;
  (put_item(r.items[k++], items), ...);
  return r;
}

// "Нет" is item 0 and "Да" is item 1, which lets the program test the stored value as an off/on
// flag. Swapping the two texts would invert what the user selects.
template <std::size_t L>
consteval CfgSelect<2> toggle(const char (&label)[L], std::int32_t value) {
  return select(label, value, "Нет", "Да");
}

// One header serves both coordinates, so x and y share the single range 0 to 176.
template <std::size_t L>
consteval CfgPosition position(const char (&label)[L], std::int32_t x, std::int32_t y) {
  CfgPosition r{};
  r.hdr = header(settings_record::kPosition, label, 0, 176);
  r.x = x;
  r.y = y;
  return r;
}

// A color has no range, so both limits are zero. The components go into Color in the order red,
// green, blue, alpha.
template <std::size_t L>
consteval CfgColor color(const char (&label)[L], std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                         std::uint8_t alpha) {
  CfgColor r{};
  r.hdr = header(settings_record::kColor, label, 0, 0);
  r.value = Color{red, green, blue, alpha};
  return r;
}

// A level record is a bare 44-byte header with no value. The min field carries the mark that tells
// an opening from a closing.
template <std::size_t L>
consteval CfgLevel open_level(const char (&label)[L]) {
  return CfgLevel{header(settings_record::kLevel, label, settings_record::kLevelOpens, 0)};
}

// Has the same type as an opening level, with 0 in min where the opening has kLevelOpens.
consteval CfgLevel close_level() { return CfgLevel{header(settings_record::kLevel, "", 0, 0)}; }

// Initializers match the members of ConfigBlock by position. The compiler catches a record of the
// wrong kind, but two neighbours of one kind, such as two numbers, can be swapped unnoticed and
// would exchange labels and defaults. The second close_level() after the alerts fills extra_close;
// it occupies 44 bytes that the offsets of all later records count on. Adding, removing or
// resizing a record also changes the layout of the settings file.
consteval ConfigBlock make_default_block() {
  return ConfigBlock{
      text(settings_record::kText, "Email", ""),
      text(settings_record::kPassword, "Пароль", ""),
      text(settings_record::kFolder, "Папка эльфа", "0:\\ZBin\\Quillmora\\"),
      number("Время обновления(мин.)", kTimeoutMin, kTimeoutMax, 1),
      open_level("Оповещения"),
      toggle("Вибрация", 1),
      number("Сила вибрации", 1, 100, 15),
      number("Количество вибраций", 1, 100, 2),
      number("Продолжительность вибраций(сек.)", 1, 100, 1),
      number("Пауза между вибрациями(сек.)", 1, 100, 1),
      toggle("Звук", 0),
      number("Громкость", 1, 4, 2),
      close_level(),
      close_level(),
      open_level("Всплывающие сообщения"),
      toggle("Показывать", 1),
      color("Цвет фона", 0, 0, 0, 70),
      color("Цвет шрифта", 255, 255, 255, 100),
      number("Скругление рамки", 1, 100, 5),
      position("Надпись", 36, 82),
      position("Иконка", 16, 66),
      select("Тип анимации", 1, "Нет", "Разворачивание", "Появление"),
      number("Авто закрытие сообщения(мин.)", 1, 100, 1),
      close_level(),
      open_level("Навигация"),
      select("При открытии использовать", 1, QM_MOBILE_HOST, QM_MAIN_HOST),
      close_level(),
      open_level("Подключение"),
      number("Таймаут при подключении(сек.)", kReconnectMin, kReconnectMax, 30),
      toggle("Сообщать об ошибке", 1),
      close_level(),
      open_level("Инфо на Idle"),
      toggle("Показывать", 1),
      color("Цвет шрифта", 0, 0, 0, 100),
      toggle("Друзья", 1),
      position("Положение", 0, 0),
      toggle("Сообщения", 1),
      position("Положение", 0, 0),
      toggle("События", 1),
      position("Положение", 0, 0),
      toggle("Фото", 1),
      position("Положение", 0, 0),
      toggle("Видео", 1),
      position("Положение", 0, 0),
      toggle("Группы", 1),
      position("Положение", 0, 0),
      close_level(),
  };
}

}  // namespace

#if defined(__arm__)

extern "C" {
// constinit puts the defaults into the image itself, with no constructor to run at start. The
// object is not const because a loaded file is copied over it, and C linkage keeps its name plain
// for the assembler directives below.
constinit ConfigBlock config_block = make_default_block();
}

// Every header, value and item array gets its own global symbol at its
// offset inside the one block, so the program reads plain globals while
// the block stays a single object that a load replaces in one copy. The
// offsets come from the struct itself; the function only carries the
// directives and is never called.
#define QM_CFG_SYMBOL(sym, member)                                                         \
  asm volatile(".global " #sym "\n\t.type " #sym ", %%object\n\t.set " #sym               \
               ", config_block + %c0\n\t.size " #sym ", %c1"                                \
               :                                                                           \
               : "i"(offsetof(ConfigBlock, member)), "i"(sizeof(config_block.member)))

// The used attribute keeps this uncalled function in the output; without it the directives would
// vanish and the globals would have no definition. It has to stay in the same file as
// config_block, since the aliases are set relative to that symbol. The compiler does not compare
// an alias with its extern declaration in the header, so name, type and size must be kept in step
// by hand.
extern "C" [[gnu::used]] void config_block_symbols() {
  QM_CFG_SYMBOL(cfghdr0, email.hdr);
  QM_CFG_SYMBOL(email, email.value);
  QM_CFG_SYMBOL(cfghdr0_1_1, pass.hdr);
  QM_CFG_SYMBOL(pass, pass.value);
  QM_CFG_SYMBOL(cfghdr0_1_2, folder_name.hdr);
  QM_CFG_SYMBOL(folder_name, folder_name.value);
  QM_CFG_SYMBOL(cfghdr0_1_3, timeout.hdr);
  // Worked example: the record starts at 0x204 and its header takes 0x2C bytes, so TIMEOUT becomes
  // config_block + 560 (0x230) with size 4.
  QM_CFG_SYMBOL(TIMEOUT, timeout.value);
  QM_CFG_SYMBOL(cfghdr_m1_1, alerts_open.hdr);
  QM_CFG_SYMBOL(cfghdr0_1_4, use_vibra.hdr);
  QM_CFG_SYMBOL(USE_VIBRA, use_vibra.value);
  QM_CFG_SYMBOL(cfgcbox1_1, use_vibra.items);
  QM_CFG_SYMBOL(cfghdr0_1_5, vibra_power.hdr);
  QM_CFG_SYMBOL(VIBRA_POWER, vibra_power.value);
  QM_CFG_SYMBOL(cfghdr0_1_5_1, vibra_counter.hdr);
  QM_CFG_SYMBOL(VIBRA_COUNTER, vibra_counter.value);
  QM_CFG_SYMBOL(cfghdr0_1_5_2, vibra_duration.hdr);
  QM_CFG_SYMBOL(VIBRA_DURATION, vibra_duration.value);
  QM_CFG_SYMBOL(cfghdr0_1_5_3, vibra_pause.hdr);
  QM_CFG_SYMBOL(VIBRA_PAUSE, vibra_pause.value);
  QM_CFG_SYMBOL(cfghdr0_1_6, use_sound.hdr);
  QM_CFG_SYMBOL(USE_SOUND, use_sound.value);
  QM_CFG_SYMBOL(cfgcbox1_2, use_sound.items);
  QM_CFG_SYMBOL(cfghdr0_1_7, sound_power.hdr);
  QM_CFG_SYMBOL(SOUND_POWER, sound_power.value);
  QM_CFG_SYMBOL(cfghdr_m1_2, alerts_close.hdr);
  QM_CFG_SYMBOL(cfghdr_m1_4, extra_close.hdr);
  QM_CFG_SYMBOL(cfghdr_m1_5, popup_open.hdr);
  QM_CFG_SYMBOL(cfghdr0_2_1, use_messages.hdr);
  QM_CFG_SYMBOL(USE_MESSAGES, use_messages.value);
  QM_CFG_SYMBOL(cfgcbox1_5, use_messages.items);
  QM_CFG_SYMBOL(cfghdr0_2_2, back_colors.hdr);
  QM_CFG_SYMBOL(BACK_COLORS, back_colors.value);
  QM_CFG_SYMBOL(cfghdr0_2_3, font_colors.hdr);
  QM_CFG_SYMBOL(FONT_COLORS, font_colors.value);
  QM_CFG_SYMBOL(cfghdr0_2_4, messages_round.hdr);
  QM_CFG_SYMBOL(MESSAGES_ROUND, messages_round.value);
  QM_CFG_SYMBOL(cfghdr0_2_5, message_pos.hdr);
  // A position record yields three symbols: its header, x and y. These two belong to the popup's
  // text; messages_x and messages_y further down belong to the idle screen's message counter.
  QM_CFG_SYMBOL(message_x, message_pos.x);
  QM_CFG_SYMBOL(message_y, message_pos.y);
  QM_CFG_SYMBOL(cfghdr0_2_6, popup_pos.hdr);
  // Despite the name, this is the record labelled "Иконка", the icon's position.
  QM_CFG_SYMBOL(popup_x, popup_pos.x);
  QM_CFG_SYMBOL(popup_y, popup_pos.y);
  QM_CFG_SYMBOL(cfghdr0_2_6_0, animation_type.hdr);
  QM_CFG_SYMBOL(ANIMATION_TYPE, animation_type.value);
  // The only selection with three items: its symbol is 96 bytes long, matching the [3][32]
  // declaration in the header.
  QM_CFG_SYMBOL(cfgcbox1_5_0, animation_type.items);
  QM_CFG_SYMBOL(cfghdr0_2_7, message_close_timeout.hdr);
  QM_CFG_SYMBOL(MESSAGE_CLOSE_TIMEOUT, message_close_timeout.value);
  QM_CFG_SYMBOL(cfghdr_m1_6, popup_close.hdr);
  QM_CFG_SYMBOL(cfghdr_m1_7, nav_open.hdr);
  QM_CFG_SYMBOL(cfghdr0_2_8, use_host.hdr);
  QM_CFG_SYMBOL(USE_HOST, use_host.value);
  QM_CFG_SYMBOL(cfgcbox1_6, use_host.items);
  QM_CFG_SYMBOL(cfghdr_m1_8, nav_close.hdr);
  QM_CFG_SYMBOL(cfghdr_m1_9, connect_open.hdr);
  QM_CFG_SYMBOL(cfghdr0_2_9_1, reconnect_timeout.hdr);
  QM_CFG_SYMBOL(RECONNECT_TIMEOUT, reconnect_timeout.value);
  QM_CFG_SYMBOL(cfghdr0_2_9_2, message_on_error.hdr);
  QM_CFG_SYMBOL(MESSAGE_ON_ERROR, message_on_error.value);
  QM_CFG_SYMBOL(cfgcbox1_8, message_on_error.items);
  QM_CFG_SYMBOL(cfghdr_m1_9_0, connect_close.hdr);
  QM_CFG_SYMBOL(cfghdr_m1_9_1, idle_open.hdr);
  QM_CFG_SYMBOL(cfghdr0_2_9_3, info_enabled.hdr);
  QM_CFG_SYMBOL(INFO_ENABLED, info_enabled.value);
  QM_CFG_SYMBOL(cfgcbox1_9, info_enabled.items);
  QM_CFG_SYMBOL(cfghdr0_2_9_4, idle_colors.hdr);
  QM_CFG_SYMBOL(IDLE_COLORS, idle_colors.value);
  QM_CFG_SYMBOL(cfghdr0_2_9_5, friends_enabled.hdr);
  QM_CFG_SYMBOL(FRIENDS_ENABLED, friends_enabled.value);
  QM_CFG_SYMBOL(cfgcbox1_9_0, friends_enabled.items);
  QM_CFG_SYMBOL(cfghdr0_2_9_6, friends_pos.hdr);
  QM_CFG_SYMBOL(friends_x, friends_pos.x);
  QM_CFG_SYMBOL(friends_y, friends_pos.y);
  QM_CFG_SYMBOL(cfghdr0_2_9_7, messages_enabled.hdr);
  QM_CFG_SYMBOL(MESSAGES_ENABLED, messages_enabled.value);
  QM_CFG_SYMBOL(cfgcbox1_9_1, messages_enabled.items);
  QM_CFG_SYMBOL(cfghdr0_2_9_8, messages_pos.hdr);
  QM_CFG_SYMBOL(messages_x, messages_pos.x);
  QM_CFG_SYMBOL(messages_y, messages_pos.y);
  QM_CFG_SYMBOL(cfghdr0_2_9_9, events_enabled.hdr);
  QM_CFG_SYMBOL(EVENTS_ENABLED, events_enabled.value);
  QM_CFG_SYMBOL(cfgcbox1_9_2, events_enabled.items);
  QM_CFG_SYMBOL(cfghdr0_2_9_9_0, events_pos.hdr);
  QM_CFG_SYMBOL(events_x, events_pos.x);
  QM_CFG_SYMBOL(events_y, events_pos.y);
  QM_CFG_SYMBOL(cfghdr0_2_9_9_1, photos_enabled.hdr);
  QM_CFG_SYMBOL(PHOTOS_ENABLED, photos_enabled.value);
  QM_CFG_SYMBOL(cfgcbox1_9_3, photos_enabled.items);
  QM_CFG_SYMBOL(cfghdr0_2_9_9_2, photos_pos.hdr);
  QM_CFG_SYMBOL(photos_x, photos_pos.x);
  QM_CFG_SYMBOL(photos_y, photos_pos.y);
  QM_CFG_SYMBOL(cfghdr0_2_9_9_3, videos_enabled.hdr);
  QM_CFG_SYMBOL(VIDEOS_ENABLED, videos_enabled.value);
  QM_CFG_SYMBOL(cfgcbox1_9_4, videos_enabled.items);
  QM_CFG_SYMBOL(cfghdr0_2_9_9_4, videos_pos.hdr);
  QM_CFG_SYMBOL(videos_x, videos_pos.x);
  QM_CFG_SYMBOL(videos_y, videos_pos.y);
  QM_CFG_SYMBOL(cfghdr0_2_9_9_5, groups_enabled.hdr);
  QM_CFG_SYMBOL(GROUPS_ENABLED, groups_enabled.value);
  QM_CFG_SYMBOL(cfgcbox1_9_5, groups_enabled.items);
  QM_CFG_SYMBOL(cfghdr0_2_9_9_6, groups_pos.hdr);
  QM_CFG_SYMBOL(groups_x, groups_pos.x);
  QM_CFG_SYMBOL(groups_y, groups_pos.y);
  // The last record starts at 0xD6C (3436), and its 44 bytes end the block at 3480.
  QM_CFG_SYMBOL(cfghdr_m1_9_2, idle_close.hdr);
}

#else

namespace {
// Static storage keeps this alive for the whole run, so the span returned below never outlives its
// bytes.
constexpr ConfigBlock kDefaultBlock = make_default_block();
}

// Returns a read-only view, not a copy. The fixed extent has to equal the count passed in, and the
// size assertion on ConfigBlock guarantees that this count covers the whole block. Integers appear
// in the byte order of the machine this is compiled for.
std::span<const std::uint8_t, settings_record::kAgentBlockSize> config_default_bytes() {
  return std::span<const std::uint8_t, settings_record::kAgentBlockSize>(reinterpret_cast<const std::uint8_t*>(&kDefaultBlock),
                                                         settings_record::kAgentBlockSize);
}

#endif
