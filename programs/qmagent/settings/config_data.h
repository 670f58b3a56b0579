// The agent's settings block: 47 self-describing records, 3480 bytes, the
// same bytes as the settings file. The platform's settings editor reads the
// record headers; the program reads only the values, through the globals
// below, which name fixed offsets inside the one block object.
//
// Compiled by the ARM cross compiler into the agent and by the host compiler
// for the settings tool (tools/bcfg), the runner and the tests: the host
// shares this room so that the default settings file it writes is the very
// block the image carries, with no second copy to drift from it. So it
// stays freestanding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/records.h"
#include "platform/settings_records.h"

// Limits of the two settings that time the request cycle, as the headers
// give them to the editor. A file may hold any value; the cycle uses one
// out of these limits as the nearest limit and leaves the file as it is.
inline constexpr int kTimeoutMin = 1, kTimeoutMax = 100;          // minutes
inline constexpr int kReconnectMin = 1, kReconnectMax = 100;      // seconds

struct CfgHdr {
  std::uint32_t type;
  char label[settings_record::kLabelSize];  // NUL-ended unless all 32 bytes are used
  std::int32_t min;
  std::int32_t max;
};

struct CfgText {
  CfgHdr hdr;
  char value[settings_record::kTextSize];
};

struct CfgInt {
  CfgHdr hdr;
  std::int32_t value;
};

template <std::size_t N>
struct CfgSelect {
  CfgHdr hdr;
  std::int32_t value;
  char items[N][settings_record::kItemSize];
};

struct CfgPosition {
  CfgHdr hdr;
  std::int32_t x;
  std::int32_t y;
};

struct CfgColor {
  CfgHdr hdr;
  Color value;
};

struct CfgLevel {
  CfgHdr hdr;
};

// The block, record by record in file order. Member names say what each
// record is; the program-visible names are the C globals declared below.
struct ConfigBlock {
  CfgText email;
  CfgText pass;
  CfgText folder_name;
  CfgInt timeout;
  CfgLevel alerts_open;
  CfgSelect<2> use_vibra;
  CfgInt vibra_power;
  CfgInt vibra_counter;
  CfgInt vibra_duration;
  CfgInt vibra_pause;
  CfgSelect<2> use_sound;
  CfgInt sound_power;
  CfgLevel alerts_close;
  CfgLevel extra_close;  // a second closing marker with no level open
  CfgLevel popup_open;
  CfgSelect<2> use_messages;
  CfgColor back_colors;
  CfgColor font_colors;
  CfgInt messages_round;
  CfgPosition message_pos;
  CfgPosition popup_pos;
  CfgSelect<3> animation_type;
  CfgInt message_close_timeout;
  CfgLevel popup_close;
  CfgLevel nav_open;
  CfgSelect<2> use_host;
  CfgLevel nav_close;
  CfgLevel connect_open;
  CfgInt reconnect_timeout;
  CfgSelect<2> message_on_error;
  CfgLevel connect_close;
  CfgLevel idle_open;
  CfgSelect<2> info_enabled;
  CfgColor idle_colors;
  CfgSelect<2> friends_enabled;
  CfgPosition friends_pos;
  CfgSelect<2> messages_enabled;
  CfgPosition messages_pos;
  CfgSelect<2> events_enabled;
  CfgPosition events_pos;
  CfgSelect<2> photos_enabled;
  CfgPosition photos_pos;
  CfgSelect<2> videos_enabled;
  CfgPosition videos_pos;
  CfgSelect<2> groups_enabled;
  CfgPosition groups_pos;
  CfgLevel idle_close;
};

static_assert(sizeof(CfgHdr) == settings_record::kHeaderSize);
static_assert(std::is_standard_layout_v<ConfigBlock> && std::is_trivially_copyable_v<ConfigBlock>);
static_assert(sizeof(ConfigBlock) == settings_record::kAgentBlockSize);

// Header offsets, in file order.
static_assert(offsetof(ConfigBlock, email) == 0x000);
static_assert(offsetof(ConfigBlock, pass) == 0x0AC);
static_assert(offsetof(ConfigBlock, folder_name) == 0x158);
static_assert(offsetof(ConfigBlock, timeout) == 0x204);
static_assert(offsetof(ConfigBlock, alerts_open) == 0x234);
static_assert(offsetof(ConfigBlock, use_vibra) == 0x260);
static_assert(offsetof(ConfigBlock, vibra_power) == 0x2D0);
static_assert(offsetof(ConfigBlock, vibra_counter) == 0x300);
static_assert(offsetof(ConfigBlock, vibra_duration) == 0x330);
static_assert(offsetof(ConfigBlock, vibra_pause) == 0x360);
static_assert(offsetof(ConfigBlock, use_sound) == 0x390);
static_assert(offsetof(ConfigBlock, sound_power) == 0x400);
static_assert(offsetof(ConfigBlock, alerts_close) == 0x430);
static_assert(offsetof(ConfigBlock, extra_close) == 0x45C);
static_assert(offsetof(ConfigBlock, popup_open) == 0x488);
static_assert(offsetof(ConfigBlock, use_messages) == 0x4B4);
static_assert(offsetof(ConfigBlock, back_colors) == 0x524);
static_assert(offsetof(ConfigBlock, font_colors) == 0x554);
static_assert(offsetof(ConfigBlock, messages_round) == 0x584);
static_assert(offsetof(ConfigBlock, message_pos) == 0x5B4);
static_assert(offsetof(ConfigBlock, popup_pos) == 0x5E8);
static_assert(offsetof(ConfigBlock, animation_type) == 0x61C);
static_assert(offsetof(ConfigBlock, message_close_timeout) == 0x6AC);
static_assert(offsetof(ConfigBlock, popup_close) == 0x6DC);
static_assert(offsetof(ConfigBlock, nav_open) == 0x708);
static_assert(offsetof(ConfigBlock, use_host) == 0x734);
static_assert(offsetof(ConfigBlock, nav_close) == 0x7A4);
static_assert(offsetof(ConfigBlock, connect_open) == 0x7D0);
static_assert(offsetof(ConfigBlock, reconnect_timeout) == 0x7FC);
static_assert(offsetof(ConfigBlock, message_on_error) == 0x82C);
static_assert(offsetof(ConfigBlock, connect_close) == 0x89C);
static_assert(offsetof(ConfigBlock, idle_open) == 0x8C8);
static_assert(offsetof(ConfigBlock, info_enabled) == 0x8F4);
static_assert(offsetof(ConfigBlock, idle_colors) == 0x964);
static_assert(offsetof(ConfigBlock, friends_enabled) == 0x994);
static_assert(offsetof(ConfigBlock, friends_pos) == 0xA04);
static_assert(offsetof(ConfigBlock, messages_enabled) == 0xA38);
static_assert(offsetof(ConfigBlock, messages_pos) == 0xAA8);
static_assert(offsetof(ConfigBlock, events_enabled) == 0xADC);
static_assert(offsetof(ConfigBlock, events_pos) == 0xB4C);
static_assert(offsetof(ConfigBlock, photos_enabled) == 0xB80);
static_assert(offsetof(ConfigBlock, photos_pos) == 0xBF0);
static_assert(offsetof(ConfigBlock, videos_enabled) == 0xC24);
static_assert(offsetof(ConfigBlock, videos_pos) == 0xC94);
static_assert(offsetof(ConfigBlock, groups_enabled) == 0xCC8);
static_assert(offsetof(ConfigBlock, groups_pos) == 0xD38);
static_assert(offsetof(ConfigBlock, idle_close) == 0xD6C);

// Value offsets that other code relies on.
static_assert(offsetof(ConfigBlock, use_vibra.value) == 0x28C);
static_assert(offsetof(ConfigBlock, reconnect_timeout.value) == 0x828);
static_assert(offsetof(ConfigBlock, groups_pos.y) == 0xD68);

extern "C" {

// The whole block; InitConfig copies the settings file over it.
extern ConfigBlock config_block;

// Values.
extern char email[128];
extern char pass[128];
extern char folder_name[128];
extern int TIMEOUT;
extern int USE_VIBRA;
extern int VIBRA_POWER;
extern int VIBRA_COUNTER;
extern int VIBRA_DURATION;
extern int VIBRA_PAUSE;
extern int USE_SOUND;
extern int SOUND_POWER;
extern int USE_MESSAGES;
extern Color BACK_COLORS;
extern Color FONT_COLORS;
extern int MESSAGES_ROUND;
extern int message_x;
extern int message_y;
extern int popup_x;
extern int popup_y;
extern int ANIMATION_TYPE;
extern int MESSAGE_CLOSE_TIMEOUT;
extern int USE_HOST;
extern int RECONNECT_TIMEOUT;
extern int MESSAGE_ON_ERROR;
extern int INFO_ENABLED;
extern Color IDLE_COLORS;
extern int FRIENDS_ENABLED;
extern int friends_x;
extern int friends_y;
extern int MESSAGES_ENABLED;
extern int messages_x;
extern int messages_y;
extern int EVENTS_ENABLED;
extern int events_x;
extern int events_y;
extern int PHOTOS_ENABLED;
extern int photos_x;
extern int photos_y;
extern int VIDEOS_ENABLED;
extern int videos_x;
extern int videos_y;
extern int GROUPS_ENABLED;
extern int groups_x;
extern int groups_y;

// TIMEOUT and RECONNECT_TIMEOUT held to their limits (kTimeout*, kReconnect*).
int timeout_minutes();
int reconnect_seconds();

// Item texts of the selections.
extern char cfgcbox1_1[2][32];
extern char cfgcbox1_2[2][32];
extern char cfgcbox1_5[2][32];
extern char cfgcbox1_5_0[3][32];
extern char cfgcbox1_6[2][32];
extern char cfgcbox1_8[2][32];
extern char cfgcbox1_9[2][32];
extern char cfgcbox1_9_0[2][32];
extern char cfgcbox1_9_1[2][32];
extern char cfgcbox1_9_2[2][32];
extern char cfgcbox1_9_3[2][32];
extern char cfgcbox1_9_4[2][32];
extern char cfgcbox1_9_5[2][32];

// Record headers.
extern CfgHdr cfghdr0;
extern CfgHdr cfghdr0_1_1;
extern CfgHdr cfghdr0_1_2;
extern CfgHdr cfghdr0_1_3;
extern CfgHdr cfghdr_m1_1;
extern CfgHdr cfghdr0_1_4;
extern CfgHdr cfghdr0_1_5;
extern CfgHdr cfghdr0_1_5_1;
extern CfgHdr cfghdr0_1_5_2;
extern CfgHdr cfghdr0_1_5_3;
extern CfgHdr cfghdr0_1_6;
extern CfgHdr cfghdr0_1_7;
extern CfgHdr cfghdr_m1_2;
extern CfgHdr cfghdr_m1_4;
extern CfgHdr cfghdr_m1_5;
extern CfgHdr cfghdr0_2_1;
extern CfgHdr cfghdr0_2_2;
extern CfgHdr cfghdr0_2_3;
extern CfgHdr cfghdr0_2_4;
extern CfgHdr cfghdr0_2_5;
extern CfgHdr cfghdr0_2_6;
extern CfgHdr cfghdr0_2_6_0;
extern CfgHdr cfghdr0_2_7;
extern CfgHdr cfghdr_m1_6;
extern CfgHdr cfghdr_m1_7;
extern CfgHdr cfghdr0_2_8;
extern CfgHdr cfghdr_m1_8;
extern CfgHdr cfghdr_m1_9;
extern CfgHdr cfghdr0_2_9_1;
extern CfgHdr cfghdr0_2_9_2;
extern CfgHdr cfghdr_m1_9_0;
extern CfgHdr cfghdr_m1_9_1;
extern CfgHdr cfghdr0_2_9_3;
extern CfgHdr cfghdr0_2_9_4;
extern CfgHdr cfghdr0_2_9_5;
extern CfgHdr cfghdr0_2_9_6;
extern CfgHdr cfghdr0_2_9_7;
extern CfgHdr cfghdr0_2_9_8;
extern CfgHdr cfghdr0_2_9_9;
extern CfgHdr cfghdr0_2_9_9_0;
extern CfgHdr cfghdr0_2_9_9_1;
extern CfgHdr cfghdr0_2_9_9_2;
extern CfgHdr cfghdr0_2_9_9_3;
extern CfgHdr cfghdr0_2_9_9_4;
extern CfgHdr cfghdr0_2_9_9_5;
extern CfgHdr cfghdr0_2_9_9_6;
extern CfgHdr cfghdr_m1_9_2;

}  // extern "C"

#if !defined(__arm__)
#include <span>

// Host side (settings tool, tests): the compiled-in defaults as bytes, the
// same bytes the agent's image starts with.
std::span<const std::uint8_t, settings_record::kAgentBlockSize> config_default_bytes();
#endif
