// The storm with one program fault per message: each handler posts the next
// message and then writes through a null pointer.
#include "tests/images/storm.h"

extern "C" {

int main() { return start_storm(true); }

}  // extern "C"
