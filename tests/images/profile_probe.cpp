// A program with a known profile: main calls gather once, gather calls the
// hot loop spin three times and the light step once, and spin calls
// nothing.
#include "platform/svc.h"

extern "C" {

volatile int sink;

__attribute__((noinline)) void spin(int rounds) {
  for (int i = 0; i < rounds; ++i) sink = sink + i;
}

__attribute__((noinline)) void light() { sink = 1; }

__attribute__((noinline)) void gather() {
  spin(200);
  light();
  spin(200);
  spin(200);
}

int main() {
  gather();
  return 0;
}

}  // extern "C"
