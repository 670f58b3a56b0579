// The two requests of the cycle, and the room they can need.
#pragma once

#include <cstddef>

#include "programs/qmagent/session/server_address.h"

inline constexpr std::size_t kDomainLength = sizeof(QM_SERVICE_DOMAIN) - 1;
// The longest texts the settings and cookies can hold.
inline constexpr std::size_t kSettingTextMax = 127;
// Percent-encoding turns every byte into at most three.
inline constexpr std::size_t kEncodedSettingMax = 3 * kSettingTextMax;

// Fixed characters of each request, without the inserted texts.
inline constexpr std::size_t kLoginFixed = 68;
inline constexpr std::size_t kFeedFixed = 120;

inline constexpr std::size_t kLoginMax = kLoginFixed + kDomainLength + 2 * kEncodedSettingMax;
inline constexpr std::size_t kFeedMax = kFeedFixed + kDomainLength + kEncodedSettingMax + 9 + 19 + 99 + 99;
// req_buf holds the longest request the limits allow, and its terminator.
inline constexpr std::size_t kRequestCapacity = (kLoginMax > kFeedMax ? kLoginMax : kFeedMax) + 1;

extern "C" {
extern char req_buf[kRequestCapacity];

// Writes the request of `mode` into req_buf; its length, or -1 when the
// texts as they stand would not fit (then nothing may be sent).
int format_request(int mode);
// Percent-encodes at most max_in bytes of text into out (room for
// 3 * max_in + 1); returns the encoded length.
int percent_encode(char* out, const char* text, int max_in);
}
