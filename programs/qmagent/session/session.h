// The service session: the request cycle over a socket and the parsing of
// the answers into cookies and counters.
#pragma once

#include "platform/answer_format.h"
#include "platform/records.h"

// Six counters of a feed answer, each int at its slot (answer_format::Counter).
struct FeedRecord {
  int messages;
  int friends;
  int events;
  int photos;
  int videos;
  int groups;
};
static_assert(sizeof(FeedRecord) == 4 * answer_format::kCounterCount);

// What ReadAnswer found.
inline constexpr int kAnswerLogin = 0;
inline constexpr int kAnswerFeed = 1;
inline constexpr int kAnswerOther = 2;  // a feed request's answer without the counters' marker

extern "C" {
extern int mode;  // what the next request asks for: answer_format::kModeLogin or kModeFeed
extern int sock;
extern int connect_state;
extern int pbuf;
extern char buf[answer_format::kBufferSize];
extern Timer reconnect;
extern Timer refresh;

extern char remixpass[100];
extern char remixmid[20];
extern char remixchk[10];
extern char remixsid[100];

extern FeedRecord* feed_info;
extern FeedRecord* old_feed;

void do_start_connection();
void create_connect();
void send_req();
void get_answer();
void end_socket();
// Reads buf by mode, once the server has ended the answer: a login answer
// gives the cookies and starts the feed request; a feed answer gives the
// counters. Says which it was, so the core can carry the answer on.
int ReadAnswer();
// The next poll, TIMEOUT minutes from now.
void ArmRefresh();
int str2int(const char* text);
void SaveFeed();
int CheckNew();
}
