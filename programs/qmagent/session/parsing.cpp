// Reading an answer: the cookies of a login answer, the counters of a feed
// answer. Plain substring search on the raw answer, in place in buf.
#include "platform/svc.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/ui/ui.h"

namespace {

constexpr int kRefreshTicksPerMinute = 13000;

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

// A cookie keeps its value unless the answer carries its key and a ';'
// after the value, and the value fits its buffer and is one line of text.
void take_cookie(const char* key, int key_length, char* cookie, int capacity) {
  char* at = TextFind(buf, key);
  if (!at) return;
  char* value = at + key_length;
  char* end = find_char(value, ';');
  if (!end || end - value > capacity - 1 || has_control_bytes(value, end)) return;
  *end = 0;
  TextCopy(cookie, value);
  *end = ';';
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
  take_cookie("remixpass=", 10, remixpass, sizeof remixpass);
  take_cookie("remixmid=", 9, remixmid, sizeof remixmid);
  take_cookie("remixchk=", 9, remixchk, sizeof remixchk);
  take_cookie("remixsid=", 9, remixsid, sizeof remixsid);
  mode = 2;
  do_start_connection();
}

void parse_feed() {
  char* pos = TextFind(buf, "info{id=");
  // An answer without the marker is not a feed (an error page, a cut
  // answer): the counters stay, nothing alerts, the next poll comes as usual.
  if (pos) {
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
    AlertStep();
  }
  TimerStart(&refresh, TIMEOUT * kRefreshTicksPerMinute, do_start_connection);
}

}  // namespace

extern "C" void Parsing() {
  // The answer is here: the cycle's watchdog has nothing left to watch.
  TimerStop(&reconnect);
  if (mode == 1)
    parse_login();
  else
    parse_feed();
}
