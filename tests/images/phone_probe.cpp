// A small program that exercises the phone: service arguments, state
// machines, tasks, timers, memory, files and its own release. The tests call
// its functions by name and read its globals.
#include "platform/image_release.h"
#include "platform/svc.h"

extern "C" {

int counter;
int data_value = 42;
char text_out[256];
char order[64];
int order_len;
int timer_fired;
int worker_task_id;
int closed_count;
int created_count;
int nest_next;
int last_machine_id;
int nested_machine_id;
Timer tmr;
Timer tmr2;
WideHeader* wide_out;
int file_result[16];
char file_buf[4000];

static void note(char c) {
  if (order_len < 63) order[order_len++] = c;
}

int main() {
  counter += 1;
  data_value += 1;
  return 0;
}

int probe_format(int a, int b) {
  return FormatText(text_out, "%d|%u|%x|%s|%c|%i|%%|%s|%d|%d", -5, 7u, 0xbeef, "abc", 'Z', 123456, "Привет", a, b);
}

int probe_wide() {
  wide_out = WideAlloc(64);
  FormatWide(wide_out, "%t %i", "Привет, Ёж!", -12);
  return wide_out->capacity;
}

int probe_text() {
  char buf[64];
  TextCopy(buf, "abc");
  TextAppend(buf, "def");
  TextCopyN(text_out, buf, 4);
  text_out[4] = 0;
  const char* last = TextFindLastChar("a\\b\\c", '\\');
  const char* found = TextFind("xxremixsid=12;", "remixsid=");
  return TextLength(buf) * 100 + (last ? 10 : 0) + (found ? 1 : 0);
}

static void on_timer() {
  ++timer_fired;
}

void probe_arm_timer(int ticks) { TimerStart(&tmr, ticks, on_timer); }
void probe_stop_timer() { TimerStop(&tmr); }

static void worker_a() { note('a'); worker_task_id = CurrentTaskId(); }
static void worker_b() { note('b'); }
static void worker_c() { note('c'); }
static void on_timer_order() { note(CurrentTaskId() == UiTask ? 'T' : 't'); RunInWorker(worker_c); }

static int probe_onmessage(CsmHead* data, Message* msg) {
  if (msg->code == 2000) {
    note('M');
    RunInWorker(worker_c);
  }
  if (msg->code == 2001 && (int)(long)msg->data0 == data->id) data->state = kCsmStateClose;
  return 1;
}

static void probe_oncreate(CsmHead*);
static void probe_onclose(CsmHead*) { ++closed_count; }

static const int probe_states[1] = {-11};
static unsigned short probe_name_body[40];

constinit const CsmDesc probe_desc = {
    probe_onmessage, probe_oncreate, probe_onclose, 44, 1, probe_states,
    {probe_name_body, kWideMarker1, kWideMarker2, 0, 39, 0}};

static void probe_oncreate(CsmHead*) {
  ++created_count;
  if (nest_next) {
    nest_next = 0;
    char scratch[44];
    nested_machine_id = CreateStateMachine(&probe_desc, scratch, 0);
  }
}

int probe_create_machine(int nested) {
  nest_next = nested;
  char scratch[44];
  FormatWide((WideHeader*)&probe_desc.name, "%t", "Probe");
  last_machine_id = CreateStateMachine(&probe_desc, scratch, 0);
  return last_machine_id;
}

void probe_queue() {
  note('U');
  RunInWorker(worker_a);
  SendMessage(UiTask, 2000, 0);
  RunInWorker(worker_b);
  TimerStart(&tmr2, 10, on_timer_order);
}

void probe_release() { RunInWorker(image_release); }

// Frees its own image (the test passes its base) by an ordinary call, then
// would go on in it.
void probe_free_self(void* image, int* out) {
  MemFree(image);
  *out = 1;
}

int probe_overrun() {
  char* p = (char*)MemAlloc(8);
  for (int i = 0; i < 12; ++i) p[i] = 'x';
  MemFree(p);
  return 0;
}

int probe_double_free() {
  void* p = MemAlloc(16);
  MemFree(p);
  MemFree(p);
  return 0;
}

void* probe_leak(int n) { return MemAlloc(n); }

// An address the compiler cannot see through, so it writes as told.
volatile unsigned bad_address = 0x10;

int probe_crash() {
  *reinterpret_cast<volatile int*>(bad_address) = 1;
  return 7;
}

int probe_spin() {
  volatile int x = 0;
  for (;;) x = x + 1;
}

int probe_unknown_service() {
  int r;
  asm volatile("svc #0x7ff\n mov %0, r0" : "=r"(r) : : "r0", "memory");
  return r;
}

int probe_entries() {
  return ScreenWidth() * 1000 + ScreenHeight() + (MemFreeAddress() ? 0 : 100000000);
}

// Eight arguments: four in registers, four on the stack.
int probe_stack_args() {
  return FormatText(text_out, "%d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8);
}

int probe_file(const char* path, unsigned flags, unsigned mode, int count) {
  unsigned err = 0;
  int fd = FileOpen(path, flags, mode, &err);
  file_result[0] = fd;
  if (fd < 0) return -1;
  if (flags & (kOpenWrite | kOpenReadWrite)) {
    for (int i = 0; i < count && i < (int)sizeof(file_buf); ++i) file_buf[i] = (char)('A' + i % 26);
    file_result[1] = FileWrite(fd, file_buf, count, &err);
  } else {
    file_result[1] = FileRead(fd, file_buf, count, &err);
  }
  file_result[2] = FileSeek(fd, 0, kSeekEnd, &err);
  file_result[3] = FileClose(fd, &err);
  return 0;
}
}

// Leaves the privileged mode the phone calls in for user mode (whose link
// register is another, so the return address is kept in r1), and returns 5
// there.
extern "C" int probe_user_mode();
asm(".section .text.probe_user_mode,\"ax\",%progbits\n"
    ".global probe_user_mode\n.type probe_user_mode,%function\n.arm\n"
    "probe_user_mode:\n  mov r1, lr\n  msr cpsr_c, #0x10\n  mov r0, #5\n  bx r1\n"
    ".size probe_user_mode, . - probe_user_mode\n");

// Exactly 2n + 2 instructions for n >= 1.
extern "C" int probe_loop(int n);
asm(".section .text.probe_loop,\"ax\",%progbits\n"
    ".global probe_loop\n.type probe_loop,%function\n.arm\n"
    "probe_loop:\n  mov r1, r0\n1: subs r1, r1, #1\n  bne 1b\n  bx lr\n"
    ".size probe_loop, . - probe_loop\n");

// n service calls that do nothing but answer (the caller's task id), n
// stores to the stack, and the same loop with a no-op in their place: the
// differences are what a service call and a store cost the phone.
extern "C" int probe_service_loop(int n);
asm(".section .text.probe_service_loop,\"ax\",%progbits\n"
    ".global probe_service_loop\n.type probe_service_loop,%function\n.arm\n"
    "probe_service_loop:\n  push {r4, lr}\n  mov r4, r0\n1: svc #0x145\n  subs r4, r4, #1\n  bne 1b\n  pop {r4, pc}\n"
    ".size probe_service_loop, . - probe_service_loop\n");
extern "C" int probe_no_service_loop(int n);
asm(".section .text.probe_no_service_loop,\"ax\",%progbits\n"
    ".global probe_no_service_loop\n.type probe_no_service_loop,%function\n.arm\n"
    "probe_no_service_loop:\n  push {r4, lr}\n  mov r4, r0\n1: mov r0, r0\n  subs r4, r4, #1\n  bne 1b\n  pop {r4, pc}\n"
    ".size probe_no_service_loop, . - probe_no_service_loop\n");
extern "C" int probe_store_loop(int n);
asm(".section .text.probe_store_loop,\"ax\",%progbits\n"
    ".global probe_store_loop\n.type probe_store_loop,%function\n.arm\n"
    "probe_store_loop:\n  push {r4, lr}\n  mov r4, r0\n1: str r0, [sp, #-8]\n  subs r4, r4, #1\n  bne 1b\n  pop {r4, pc}\n"
    ".size probe_store_loop, . - probe_store_loop\n");
