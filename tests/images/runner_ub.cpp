// A program whose start overflows a signed sum, standing in for the agent in
// the runner's tests: in its checked build the check traps.
#include "platform/svc.h"

extern "C" {

volatile int start_value = 0x7FFFFFFF;
int sink;

int main() {
  sink = start_value + 1;
  return 0;
}

}  // extern "C"
