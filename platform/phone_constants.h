// Numbers of the firmware that both the programs and the phone use.
#pragma once

#include <cstdint>

inline constexpr int UiTask = 0x4209;
inline constexpr int WorkerTask = 0x4210;

// UI-task message codes.
inline constexpr int kMsgGuiClosed = 152;
inline constexpr int kMsgKeyPress = 403;
inline constexpr int kMsgSocketEvent = 1008;
inline constexpr int kMsgConfigSaved = 1009;
inline constexpr int kMsgIpc = 1010;

// Socket events, data0 of message 1008.
inline constexpr int kSockDataArrived = 140;
inline constexpr int kSockConnected = 141;
inline constexpr int kSockRemoteClosed = 142;
inline constexpr int kSockPlatformClosed = 143;

// FileOpen flags and modes.
inline constexpr std::uint32_t kOpenRead = 0x0000;
inline constexpr std::uint32_t kOpenWrite = 0x0001;
inline constexpr std::uint32_t kOpenReadWrite = 0x0002;
inline constexpr std::uint32_t kOpenAppend = 0x0008;
inline constexpr std::uint32_t kOpenCreate = 0x0100;
inline constexpr std::uint32_t kOpenTruncate = 0x0200;
inline constexpr std::uint32_t kOpenExclusive = 0x0400;
inline constexpr std::uint32_t kOpenBinary = 0x8000;
inline constexpr std::uint32_t kModeRead = 0x0080;
inline constexpr std::uint32_t kModeWrite = 0x0100;

// FileSeek origins.
inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCur = 1;
inline constexpr int kSeekEnd = 2;

// Ticks and their conversions: platform/ticks.h.
