// The release of a program image, which both programs use.
#pragma once

extern "C" {
// First byte of the program image: the block that holds the whole image.
extern char ELF_BEGIN[];

// Transfers control to fn with p as its only argument, as a jump: fn returns
// straight to whoever called kill_data.
void kill_data(void* p, void (*fn)(void*));

// Frees the whole image through the firmware's MemFree, reached by a jump, so
// no instruction of the image runs after the free. Queue it with RunInWorker.
void image_release();
}
