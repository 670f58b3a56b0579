// The wrappers: each is an ARM-state software interrupt carrying the service
// number, with the arguments left where the procedure call standard put them
// (r0-r3, then the stack), variadic ones included. The result comes back in r0.
#include "svc.h"

#define WRAP(num, name)                                                   \
  asm(".section .text." #name ",\"ax\",%progbits\n"                      \
      ".global " #name "\n"                                               \
      ".type " #name ",%function\n"                                       \
      ".arm\n"                                                            \
      ".p2align 2\n" #name ":\n"                                          \
      "  svc #" #num "\n"                                                 \
      "  bx lr\n"                                                         \
      ".size " #name ", . - " #name "\n");
#define SVC(num, name, ret, params, ...) WRAP(num, name)
#define ENTRY(num, name, ret, ...) WRAP(num, name)
#include "services.def"
