// State of the request cycle and of the session, shared by the cycle, the
// parser and the rest of the agent. All of it is zero when the image loads.
#include "programs/qmagent/session/request.h"
#include "programs/qmagent/session/session.h"

extern "C" {

int mode;
int sock;
int connect_state;
int pbuf;
char buf[answer_format::kBufferSize];
char req_buf[kRequestCapacity];
Timer reconnect;
Timer refresh;

char remixpass[100];
char remixmid[20];
char remixchk[10];
char remixsid[100];

FeedRecord* feed_info;
FeedRecord* old_feed;

}  // extern "C"
