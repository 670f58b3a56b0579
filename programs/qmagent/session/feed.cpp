// The counters of the latest and of the previous poll.
#include "programs/qmagent/session/session.h"

namespace {
constexpr int kCounters = sizeof(FeedRecord) / sizeof(int);
constexpr long long kIntMax = 0x7FFFFFFF;
constexpr long long kIntMin = -kIntMax - 1;
}

extern "C" {

int str2int(const char* text) {
  // No validation and no sign, wrapping: the server's digits are trusted.
  unsigned value = 0;
  for (; *text; ++text) value = value * 10 + static_cast<unsigned>(static_cast<unsigned char>(*text) - 48u);
  return static_cast<int>(value);
}

void SaveFeed() {
  int* latest = &feed_info->messages;
  int* previous = &old_feed->messages;
  for (int i = 0; i < kCounters; ++i) {
    previous[i] = latest[i];
    latest[i] = 0;
  }
}

int CheckNew() {
  // The latest counter, not the growth, is what the alert counts. Six
  // 32-bit counters cannot overflow a 64-bit sum; the result is that sum
  // held to the 32-bit range, so large counters that grew still alert.
  const int* latest = &feed_info->messages;
  const int* previous = &old_feed->messages;
  long long sum = 0;
  for (int i = 0; i < kCounters; ++i)
    if (latest[i] > previous[i]) sum += latest[i];
  if (sum > kIntMax) return kIntMax;
  if (sum < kIntMin) return kIntMin;
  return static_cast<int>(sum);
}

}  // extern "C"
