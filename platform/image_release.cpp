#include "image_release.h"

// ELF_BEGIN is the ELF header, which the loader places at the image's base.
asm(".global ELF_BEGIN\n"
    ".set ELF_BEGIN, __ehdr_start\n");

asm(".section .text.kill_data,\"ax\",%progbits\n"
    ".global kill_data\n"
    ".type kill_data,%function\n"
    ".arm\n"
    ".p2align 2\n"
    "kill_data:\n"
    "  bx r1\n"
    ".size kill_data, . - kill_data\n");

// No stack of its own: r0 is fetched from the table entry of MemFree, the
// image's base is found from pc (a literal the loader would have to
// relocate would sit in the code, which is mapped read-only), and the jump
// through kill_data lands in MemFree with lr still pointing at our caller.
asm(".section .text.image_release,\"ax\",%progbits\n"
    ".global image_release\n"
    ".type image_release,%function\n"
    ".arm\n"
    ".p2align 2\n"
    "image_release:\n"
    "  svc #0x8015\n"
    "  mov r1, r0\n"
    "  ldr r0, 1f\n"
    "2: add r0, pc, r0\n"
    "  b kill_data\n"
    "1: .word ELF_BEGIN - (2b + 8)\n"
    ".size image_release, . - image_release\n");
