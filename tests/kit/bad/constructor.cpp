// A global initialised at run time: the phone runs no constructors.
#include "platform/svc.h"
static void* block = MemAlloc(16);
extern "C" int main() { return block != nullptr; }
