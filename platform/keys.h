// Key codes, as the firmware sends them as the sub-message of message 403,
// and the names scripts use for them. The programs compare with the codes;
// the phone moves menus with them; the runner reads the names.
//
// Constant data only, so the ARM images get no initialisation code from it.
#pragma once

namespace keys {

inline constexpr int kLeftSoft = 1;
inline constexpr int kRightSoft = 4;
inline constexpr int kGreen = 11;
inline constexpr int kRed = 12;
inline constexpr int kEnter = 26;
inline constexpr int kUp = 0x3B;
inline constexpr int kDown = 0x3C;
inline constexpr int kLeft = 0x3D;
inline constexpr int kRight = 0x3E;
inline constexpr int kStar = '*';
inline constexpr int kHash = '#';
// Digits send their own character.
inline constexpr int kDigit0 = '0';

struct KeyName {
  const char* name;
  int code;
};

inline constexpr KeyName kNames[] = {
    {"left-soft", kLeftSoft},  {"right-soft", kRightSoft}, {"green", kGreen},
    {"red", kRed},             {"enter", kEnter},          {"up", kUp},
    {"down", kDown},           {"left", kLeft},            {"right", kRight},
    {"star", kStar},           {"hash", kHash},            {"digit-0", kDigit0 + 0},
    {"digit-1", kDigit0 + 1},  {"digit-2", kDigit0 + 2},   {"digit-3", kDigit0 + 3},
    {"digit-4", kDigit0 + 4},  {"digit-5", kDigit0 + 5},   {"digit-6", kDigit0 + 6},
    {"digit-7", kDigit0 + 7},  {"digit-8", kDigit0 + 8},   {"digit-9", kDigit0 + 9},
};

// The highest code a key message carries.
inline constexpr int kMaxCode = 255;

}  // namespace keys
