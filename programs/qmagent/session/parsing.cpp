// Reading an answer: the cookies of a login answer, the counters of a feed
// answer. Plain substring search on the raw answer, in place in buf.
#include "platform/answer_format.h"
#include "platform/session_cookies.h"
#include "platform/svc.h"
#include "platform/ticks.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

// The first `end` character from text on, or null before the text's end.
char* find_char(char* text, char end) {
  for (; *text; ++text)
    if (*text == end) return text;
  return nullptr;
}

// A value the next request would carry with a line break or another
// control byte in it could add header lines there.
bool has_control_bytes(const char* from, const char* to) {
  for (; from < to; ++from)
    if (static_cast<unsigned char>(*from) < 0x20 || *from == 0x7F) return true;
  return false;
}

// Where a cookie's value ends: at its ';', or at the end of its header
// line when the cookie has no attributes; null when the text ends first.
char* cookie_end(char* value) {
  for (; *value; ++value)
    if (*value == ';' || *value == '\r' || *value == '\n') return value;
  return nullptr;
}

// A cookie keeps its value unless the answer carries its key and an end
// after the value, and the value fits its buffer and is one line of text.
template <int N>
void take_cookie(const char (&key)[N], char* cookie, int capacity) {
  char* at = TextFind(buf, key);
  if (!at) return;
  char* value = at + (N - 1);
  char* end = cookie_end(value);
  if (!end || end - value > capacity - 1 || has_control_bytes(value, end)) return;
  char kept = *end;
  *end = 0;
  TextCopy(cookie, value);
  *end = kept;
}

struct CounterKey {
  const char* key;
  int length;
  int FeedRecord::*field;
};

// The record's int of each slot.
constexpr int FeedRecord::*kSlotFields[answer_format::kCounterCount] = {
    &FeedRecord::messages, &FeedRecord::friends, &FeedRecord::events,
    &FeedRecord::photos,   &FeedRecord::videos,  &FeedRecord::groups,
};

constexpr CounterKey key_of(int i) {
  const answer_format::Counter& c = answer_format::kCounters[i];
  return {c.key, c.key_length, kSlotFields[c.slot]};
}

// In the order of the search; each value start is where the next key is
// searched from.
constinit const CounterKey kCounterKeys[] = {key_of(0), key_of(1), key_of(2), key_of(3), key_of(4), key_of(5)};
static_assert(sizeof kCounterKeys / sizeof kCounterKeys[0] == answer_format::kCounterCount);

void parse_login() {
  take_cookie(QM_COOKIE_PASS "=", remixpass, sizeof remixpass);
  take_cookie(QM_COOKIE_MID "=", remixmid, sizeof remixmid);
  take_cookie(QM_COOKIE_CHK "=", remixchk, sizeof remixchk);
  take_cookie(QM_COOKIE_SID "=", remixsid, sizeof remixsid);
  mode = answer_format::kModeFeed;
  do_start_connection();
}

// The counters of a feed answer; false for an answer without the marker,
// which is not a feed (an error page, a cut answer): the counters stay.
bool parse_feed() {
  char* pos = TextFind(buf, QM_FEED_MARKER);
  if (!pos) return false;
  SaveFeed();
  pos += sizeof QM_FEED_MARKER - 1;
  for (const CounterKey& k : kCounterKeys) {
    char* at = TextFind(pos, k.key);
    if (!at) continue;
    char* value = at + k.length;
    pos = value;
    char* end = find_char(value, '}');
    if (!end) continue;
    *end = 0;
    feed_info->*k.field = str2int(value);
    *end = '}';
  }
  return true;
}

}  // namespace

extern "C" {

int ReadAnswer() {
  // The answer is here: the cycle's watchdog has nothing left to watch.
  TimerStop(&reconnect);
  if (mode == answer_format::kModeLogin) {
    parse_login();
    return kAnswerLogin;
  }
  return parse_feed() ? kAnswerFeed : kAnswerOther;
}

void ArmRefresh() {
  TimerStart(&refresh, ticks::from_minutes(timeout_minutes()), do_start_connection);
}

}  // extern "C"
