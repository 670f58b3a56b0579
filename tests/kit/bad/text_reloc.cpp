// An address stored in the code, which the phone maps read-only.
extern "C" int counter;
int counter = 1;
asm(".section .text.table,\"ax\",%progbits\n.global table\ntable: .word counter\n");
extern "C" int main() { return counter; }
