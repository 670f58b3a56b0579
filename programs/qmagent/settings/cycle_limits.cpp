// The settings that time the request cycle, held to their limits. A file
// is loaded as it is; a TIMEOUT of 0 there would arm the next poll for the
// same tick, again and again, so every reader takes the nearest limit.
#include "programs/qmagent/settings/config_data.h"

namespace {
int within(int value, int lo, int hi) { return value < lo ? lo : value > hi ? hi : value; }
}  // namespace

extern "C" {

int timeout_minutes() { return within(TIMEOUT, kTimeoutMin, kTimeoutMax); }
int reconnect_seconds() { return within(RECONNECT_TIMEOUT, kReconnectMin, kReconnectMax); }

}  // extern "C"
