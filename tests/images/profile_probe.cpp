// A program with a known profile: main calls gather once; gather calls the
// hot loop spin three times, the light step once, relay once (which goes on
// to spin by a tail call) and fold, which calls itself four times over.
#include "platform/svc.h"

extern "C" {

volatile int sink;

__attribute__((noinline)) void spin(int rounds) {
  for (int i = 0; i < rounds; ++i) sink = sink + i;
}

__attribute__((noinline)) void light() { sink = 1; }

// Its call of spin is its last act: a jump, not a call with link.
__attribute__((noinline)) void relay() { spin(10); }

// The store after the call keeps it a real recursion.
__attribute__((noinline)) int fold(int n) {
  if (n == 0) return 0;
  const int r = fold(n - 1);
  sink = sink + r;
  return r + 1;
}

__attribute__((noinline)) void gather() {
  spin(200);
  light();
  spin(200);
  spin(200);
  relay();
  fold(4);
}

int main() {
  gather();
  return 0;
}

}  // extern "C"
