// A program whose main writes through a bad pointer, one call down, for the
// debugger's test: gdb stops at the store with SIGSEGV and shows both frames.
extern "C" {

// An address the compiler cannot see through, so it stores as told.
volatile unsigned bad_address = 0x10;

__attribute__((noinline)) void store_through(int value) { *reinterpret_cast<volatile int*>(bad_address) = value; }

int main() {
  store_through(7);
  return 0;
}

}  // extern "C"
