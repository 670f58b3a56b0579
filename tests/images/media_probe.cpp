// A small program for the tests of the phone's media, browser and receiver:
// it vibrates, asks whether it may play, plays a sound the way the agent's
// player does, opens a link file, and posts inter-program replies the way
// the agent answers its queries. A state machine notes the 1010 requests it
// sees, as the agent's daemon would read them.
#include "platform/image_release.h"
#include "platform/svc.h"

extern "C" {

int sound_result;
int open_result;

// The reply record and the value buffer: static, refilled for each reply.
IpcRequest reply_record;
char reply_value[128];
static const char reply_to[] = "Quillmora agent";

// What the state machine saw of the last 1010 request at its delivery.
int seen_count;
int seen_command;
char seen_receiver[64];
char seen_sender[64];

int probe_vibrate(int power) { return SetVibration((unsigned)power); }

int probe_sound_check(const char* path, int volume) { return SoundCheck(path, volume); }

// Plays folder + name with the options record the agent builds.
int probe_play(const char* folder, const char* name, int volume) {
  WideHeader* wfolder = WideAlloc(128);
  WideHeader* wname = WideAlloc(128);
  if (!wfolder || !wname) return -100;
  TextToWide(wfolder, folder, 128);
  TextToWide(wname, name, 128);
  SoundOptions opts;
  MemZero(&opts, sizeof opts);
  opts.w0 = 1;
  opts.volume = (unsigned)volume;
  opts.w5 = 1;
  sound_result = PlaySoundFile(0xC, wfolder, wname, CurrentTaskId(), 0x167, &opts);
  WideFree(wname);
  WideFree(wfolder);
  return sound_result;
}

// The same call with no options record.
int probe_play_without_options(const char* folder, const char* name) {
  WideHeader* wfolder = WideAlloc(128);
  WideHeader* wname = WideAlloc(128);
  TextToWide(wfolder, folder, 128);
  TextToWide(wname, name, 128);
  int r = PlaySoundFile(0xC, wfolder, wname, CurrentTaskId(), 0x167, 0);
  WideFree(wname);
  WideFree(wfolder);
  return r;
}

int probe_open_url(const char* path) {
  WideHeader* wpath = WideAlloc(256);
  if (!wpath) return -100;
  TextToWide(wpath, path, 256);
  open_result = ExecuteFile(wpath, 0, 0);
  WideFree(wpath);
  return open_result;
}

// A reply as the agent sends one: the value is copied into the static
// buffer, the record points at it. A null receiver means "Quillmora agent".
int probe_reply(int code, const char* value, const char* receiver) {
  TextCopyN(reply_value, value, (int)sizeof reply_value - 1);
  reply_value[sizeof reply_value - 1] = 0;
  reply_record.name_to = receiver ? receiver : reply_to;
  reply_record.name_from = reply_value;
  return SendMessage(UiTask, kMsgIpc, (unsigned)code, &reply_record);
}

static void copy_name(char* dst, const char* src) {
  if (!src) {
    dst[0] = 0;
    return;
  }
  TextCopyN(dst, src, 63);
  dst[63] = 0;
}

static int probe_onmessage(CsmHead*, Message* msg) {
  if (msg->code == kMsgIpc && msg->data0) {
    const IpcRequest* req = (const IpcRequest*)msg->data0;
    ++seen_count;
    seen_command = (int)msg->submess;
    copy_name(seen_receiver, req->name_to);
    copy_name(seen_sender, req->name_from);
  }
  // The replier's buffer changes right after its reply was delivered.
  if (msg->code == 2002) TextCopy(reply_value, "changed");
  return 1;
}

static void probe_oncreate(CsmHead*) {}
static void probe_onclose(CsmHead*) {}

static const int probe_states[1] = {-11};
static unsigned short probe_name_body[40];

constinit const CsmDesc probe_desc = {
    probe_onmessage, probe_oncreate, probe_onclose, 44, 1, probe_states,
    {probe_name_body, kWideMarker1, kWideMarker2, 0, 39, 0}};

int probe_listen() {
  char scratch[44];
  return CreateStateMachine(&probe_desc, scratch, 0);
}

void probe_release() { RunInWorker(image_release); }

int main() { return 0; }
}
