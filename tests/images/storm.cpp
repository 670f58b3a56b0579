// A program that never lets the phone rest: its state machine answers each
// of its own messages with another, so something is always runnable.
#include "tests/images/storm.h"

extern "C" {

int main() { return start_storm(false); }

}  // extern "C"
