// The agent's core: its entry, the resident daemon and the self-unload.
#pragma once

#include "platform/records.h"

extern "C" {
int main();
int NSD_Run();
void nsd_oncreate(CsmHead* data);
void nsd_onclose(CsmHead* data);
int nsd_onmessage(CsmHead* data, Message* msg);
void StopTimers();
// Opens a file with the platform's handler for its kind.
void RunFile(const char* path);
// Frees the program image; queued for the worker task.
void Killer();
// Compares 8-bit texts, folding only the ASCII lower-case letters.
int strcmp_nocase(const char* a, const char* b);

// The daemon's 200-byte work buffer.
extern char* buffer;
// Body of the name shared by both state machines: 140 16-bit characters.
extern unsigned short maincsm_name_body[140];
extern const int minus11[1];
}
