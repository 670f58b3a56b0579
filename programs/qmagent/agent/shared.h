// What the agent's core lends its rooms: the daemon's work buffer, the name
// body and state list that both state machines share, and two leaf helpers
// that call nothing of the agent.
#pragma once

extern "C" {
// Compares 8-bit texts, folding only the ASCII lower-case letters.
int strcmp_nocase(const char* a, const char* b);
// Opens a file with the platform's handler for its kind.
void RunFile(const char* path);

// The daemon's 200-byte work buffer.
extern char* buffer;
// Body of the name shared by both state machines: 140 16-bit characters.
extern unsigned short maincsm_name_body[140];
extern const int minus11[1];
}
