// A program that misbehaves on request, for the phone's checks of programs
// as they run: undefined behaviour (trapped in its checked build), writes
// into its code, jumps into data, and heap misuse.
#include "platform/image_release.h"
#include "platform/svc.h"

extern "C" {

int sink;
int table[4] = {1, 2, 3, 4};
unsigned data_words[4] = {0xE12FFF1E, 0, 0, 0};  // bx lr, but in data
void* held;

int main() { return 0; }

int probe_add(int a, int b) { return a + b; }
int probe_index(int i) { return table[i]; }
// The compiler's trap, the instruction a failed check is in a checked build.
int probe_trap() { __builtin_trap(); }

int probe_write_code() {
  // Through a volatile pointer, so the compiler keeps the store.
  unsigned* volatile code = reinterpret_cast<unsigned*>(&probe_add);
  *code = 0;
  return 1;
}

int probe_jump_data() {
  int (*volatile fn)() = reinterpret_cast<int (*)()>(data_words);
  return fn();
}

int probe_jump_stack() {
  unsigned words[2] = {0xE12FFF1E, 0};
  int (*volatile fn)() = reinterpret_cast<int (*)()>(words);
  return fn();
}

// Touches byte `at` of a fresh 16-byte block (write when `write`), then frees it.
int probe_heap_touch(int at, int write) {
  volatile char* p = static_cast<volatile char*>(MemAlloc(16));
  if (!p) return -1;
  if (write)
    p[at] = 1;
  else
    sink = p[at];
  MemFree(const_cast<char*>(p));
  return 0;
}

int probe_use_after_free() {
  volatile int* p = static_cast<volatile int*>(MemAlloc(32));
  if (!p) return -1;
  p[0] = 5;
  MemFree(const_cast<int*>(p));
  return p[1];
}

int probe_heap_ok() {
  volatile char* p = static_cast<volatile char*>(MemAlloc(13));
  if (!p) return -1;
  int sum = 0;
  for (int i = 0; i < 13; ++i) p[i] = static_cast<char>(i);
  for (int i = 0; i < 13; ++i) sum += p[i];
  MemFree(const_cast<char*>(p));
  return sum;
}

void probe_keep(int n) { held = MemAlloc(n); }
// Writes byte `at` of the block probe_keep took, and frees it.
void probe_poke_held(int at) { static_cast<volatile char*>(held)[at] = 1; }
void probe_free_held() { MemFree(held); }

void probe_release() { RunInWorker(image_release); }

}  // extern "C"
