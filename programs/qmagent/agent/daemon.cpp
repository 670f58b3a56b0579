// The resident daemon: its state machine, the records it owns and its
// create and close handlers.
#include "programs/qmagent/agent/agent.h"
#include "platform/svc.h"
#include "programs/qmagent/session/cycle.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/ui/ui.h"

extern "C" {

unsigned short maincsm_name_body[140];
constinit const int minus11[1] = {-11};
char* buffer;

// The descriptor is constant data that the phone and the tests look up.
extern const CsmDesc NSDCSM;
constinit const CsmDesc NSDCSM = {
    nsd_onmessage, nsd_oncreate, nsd_onclose, 44, 1, minus11,
    {maincsm_name_body, kWideMarker1, kWideMarker2, 0, 139, 0},
};

int NSD_Run() {
  FormatWide(const_cast<WideHeader*>(&NSDCSM.name), "%t", "Quillmora toolbar v1.0");
  // The daemon is created relative to the queue's base entry, not to
  // whatever machine is current; the lock hides the swapped entry.
  SchedLock();
  CsmQueue* queue = RootStateMachines()->queue;
  CsmHead* current = queue->current;
  queue->current = queue->base;
  static char scratch[44];
  int id = CreateStateMachine(&NSDCSM, scratch, 0);
  queue->current = current;
  SchedUnlock();
  // No daemon (the phone had no memory for it): nothing would ever run
  // again, so the image goes.
  if (id <= 0) RunInWorker(Killer);
  return 0;
}

void nsd_oncreate(CsmHead*) {
  feed_info = static_cast<FeedRecord*>(MemAlloc(sizeof(FeedRecord)));
  old_feed = static_cast<FeedRecord*>(MemAlloc(sizeof(FeedRecord)));
  buffer = static_cast<char*>(MemAlloc(200));
  // Without its counter records the daemon cannot take an answer: the
  // cycle makes them again before it connects.
  if (feed_info) MemZero(feed_info, sizeof(FeedRecord));
  if (old_feed) MemZero(old_feed, sizeof(FeedRecord));
  mode = answer_format::kModeLogin;
  do_start_connection();
}

void StopTimers() {
  TimerStop(&refresh);
  TimerStop(&vibra);
  TimerStop(&reconnect);
}

namespace {
void release_image() { RunInWorker(Killer); }
}  // namespace

void nsd_onclose(CsmHead*) {
  StopTimers();
  // The windows go, with their timers and the motor, before the image; the
  // image only once their machines have ended, so no handler of it is
  // called after the release.
  bool windows_open = UiShutdown(release_image) != 0;
  // A cycle in progress leaves no socket behind.
  abandon_socket();
  MemFree(buffer);
  MemFree(feed_info);
  MemFree(old_feed);
  buffer = nullptr;
  feed_info = nullptr;
  old_feed = nullptr;
  if (!windows_open) release_image();
}

}  // extern "C"
