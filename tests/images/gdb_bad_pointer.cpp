// A program whose main writes through a bad pointer, one call down, for the
// debugger's test: gdb stops at the store with SIGSEGV and shows both frames.
// The fault report's test calls its other functions by name.
#include "platform/svc.h"

extern "C" {

// An address the compiler cannot see through, so it accesses as told.
volatile unsigned bad_address = 0x10;

__attribute__((noinline)) void store_through(int value) { *reinterpret_cast<volatile int*>(bad_address) = value; }

int main() {
  store_through(7);
  return 0;
}

int read_through() { return *reinterpret_cast<volatile int*>(bad_address); }

int jump_through() { return reinterpret_cast<int (*)()>(bad_address)(); }

// A machine whose create handler creates another, whose handler reads
// through the bad pointer: the fault happens two service calls deep.
static int depth;
static void on_create(CsmHead*);
static int on_message(CsmHead*, Message*) { return 1; }
static void on_close(CsmHead*) {}
static const int states[1] = {-11};
static unsigned short name_body[40];
constinit const CsmDesc desc = {on_message, on_create, on_close, 44, 1, states,
                                {name_body, kWideMarker1, kWideMarker2, 0, 39, 0}};

static void on_create(CsmHead*) {
  if (depth++ == 0) {
    char scratch[44];
    CreateStateMachine(&desc, scratch, 0);
  } else {
    read_through();
  }
}

int fault_in_nested_create() {
  char scratch[44];
  depth = 0;
  return CreateStateMachine(&desc, scratch, 0);
}

}  // extern "C"
