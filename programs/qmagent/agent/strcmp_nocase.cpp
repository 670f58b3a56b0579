// Text comparison that folds only the ASCII lower-case letters, so
// Windows-1251 letters compare with their case.
#include "programs/qmagent/agent/agent.h"

namespace {
unsigned fold(unsigned char c) { return c >= 0x61 && c <= 0x7A ? c - 0x20u : c; }
}  // namespace

extern "C" int strcmp_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = static_cast<int>(fold(static_cast<unsigned char>(*a)));
    int y = static_cast<int>(fold(static_cast<unsigned char>(*b)));
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}
