// The agent's answer format: the buffer an answer is read into, what the
// request in progress asked for, and the six counters of a feed answer with
// the keys the agent searches it for. The agent parses by it, the runner
// reads the agent's answer and counters by it, and the service peer writes
// feeds and takes counter names by it.
//
// A macro and literals, so that the agent's keys stay literals with their
// lengths in its image.
#pragma once

// The text that makes an answer a feed answer; the record follows it.
#define QM_FEED_MARKER "info{id="

namespace answer_format {

// The agent's `buf`: an answer fills at most one byte less, then a NUL.
inline constexpr unsigned kBufferSize = 16384;

// The agent's `mode`: what the request in progress asked for.
inline constexpr int kModeLogin = 1;
inline constexpr int kModeFeed = 2;

struct Counter {
  const char* name;  // as the peer's options and the runner's script call it
  const char* key;   // what the agent searches for; the value follows, up to '}'
  int key_length;
  int slot;  // its int in the feed record: messages, friends, events, photos, videos, groups
};

inline constexpr int kCounterCount = 6;

// In the order of a feed answer: the agent searches each key from where the
// value before it starts.
inline constexpr Counter kCounters[kCounterCount] = {
    {"friends", "friends{count=", 14, 1}, {"messages", "messages{count=", 15, 0}, {"events", "events{count=", 13, 2},
    {"photos", "photos{count=", 13, 3},   {"videos", "videos{count=", 13, 4},     {"groups", "groups{count=", 13, 5},
};

// The counter held in the feed record's int number `slot`.
constexpr const Counter& counter_in_slot(int slot) {
  for (const Counter& c : kCounters)
    if (c.slot == slot) return c;
  return kCounters[0];
}

namespace detail {
constexpr int length_of(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}
// key is name followed by "{count=", and key_length is its length.
constexpr bool key_is_sound(const Counter& c) {
  constexpr const char* kSuffix = "{count=";
  const int name = length_of(c.name);
  if (length_of(c.key) != c.key_length || c.key_length != name + length_of(kSuffix)) return false;
  for (int i = 0; i < c.key_length; ++i)
    if (c.key[i] != (i < name ? c.name[i] : kSuffix[i - name])) return false;
  return true;
}
constexpr bool table_is_sound() {
  for (int slot = 0; slot < kCounterCount; ++slot) {
    int found = 0;
    for (const Counter& c : kCounters) found += c.slot == slot;
    if (found != 1) return false;
  }
  for (const Counter& c : kCounters)
    if (!key_is_sound(c)) return false;
  return true;
}
}  // namespace detail

static_assert(detail::table_is_sound(), "each slot once, each key its name and \"{count=\"");

}  // namespace answer_format
