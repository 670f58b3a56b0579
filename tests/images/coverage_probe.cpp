// A program whose one branch is taken and whose other is not, where the
// compiler makes both into conditional instructions rather than jumps.
#include "platform/svc.h"

extern "C" {

volatile int input = 5;
volatile int output;

__attribute__((noinline)) int sort_out(int v) {
  int r;
  if (v > 0)
    r = v * 3;
  else
    r = v - 7;
  return r;
}

int main() {
  output = sort_out(input);
  return 0;
}

}  // extern "C"
