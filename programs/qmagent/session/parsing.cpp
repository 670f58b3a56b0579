// Reading an answer: the cookies of a login answer, the counters of a feed
// answer. Plain substring search on the raw answer, in place in buf.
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

// In the order of the search; each value start is where the next key is
// searched from.
constinit const CounterKey kCounterKeys[] = {
    {"friends{count=", 14, &FeedRecord::friends}, {"messages{count=", 15, &FeedRecord::messages},
    {"events{count=", 13, &FeedRecord::events},   {"photos{count=", 13, &FeedRecord::photos},
    {"videos{count=", 13, &FeedRecord::videos},   {"groups{count=", 13, &FeedRecord::groups},
};

void parse_login() {
  take_cookie(QM_COOKIE_PASS "=", remixpass, sizeof remixpass);
  take_cookie(QM_COOKIE_MID "=", remixmid, sizeof remixmid);
  take_cookie(QM_COOKIE_CHK "=", remixchk, sizeof remixchk);
  take_cookie(QM_COOKIE_SID "=", remixsid, sizeof remixsid);
  mode = 2;
  do_start_connection();
}

// The counters of a feed answer; false for an answer without the marker,
// which is not a feed (an error page, a cut answer): the counters stay.
bool parse_feed() {
  char* pos = TextFind(buf, "info{id=");
  if (!pos) return false;
  SaveFeed();
  pos += 8;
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
  if (mode == 1) {
    parse_login();
    return kAnswerLogin;
  }
  return parse_feed() ? kAnswerFeed : kAnswerOther;
}

void ArmRefresh() {
  TimerStart(&refresh, ticks::from_minutes(timeout_minutes()), do_start_connection);
}

}  // extern "C"
