// The few routines the compiler emits calls to on its own (structure copies
// and clears). Everything else a program needs comes from the firmware.
#include <cstddef>

extern "C" {

void* memcpy(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dst;
}

void* memset(void* dst, int c, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  while (n--) *d++ = static_cast<unsigned char>(c);
  return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
  return dst;
}

// The ARM EABI names of the same routines.
void __aeabi_memcpy(void* d, const void* s, std::size_t n) { memcpy(d, s, n); }
void __aeabi_memcpy4(void* d, const void* s, std::size_t n) { memcpy(d, s, n); }
void __aeabi_memcpy8(void* d, const void* s, std::size_t n) { memcpy(d, s, n); }
void __aeabi_memmove(void* d, const void* s, std::size_t n) { memmove(d, s, n); }
void __aeabi_memset(void* d, std::size_t n, int c) { memset(d, c, n); }
void __aeabi_memclr(void* d, std::size_t n) { memset(d, 0, n); }
void __aeabi_memclr4(void* d, std::size_t n) { memset(d, 0, n); }
void __aeabi_memclr8(void* d, std::size_t n) { memset(d, 0, n); }
}
