// A program that frees the same block twice at start, standing in for the
// agent in the runner's tests: the phone reports the fault and the runner
// must not call the run clean.
#include "platform/svc.h"

extern "C" {

int main() {
  void* p = MemAlloc(16);
  MemFree(p);
  MemFree(p);
  return 0;
}

}  // extern "C"
