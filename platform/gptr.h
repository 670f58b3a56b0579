// A pointer field of a record that both the programs and the phone read.
// In the ARM build it is a plain pointer; on the host it is a typed 32-bit
// guest address, so one record definition has one layout on both sides.
#pragma once

#include <cstdint>

#if defined(__arm__)

template <class T>
using gptr = T*;

#else

template <class T>
struct gptr {
  std::uint32_t addr = 0;

  constexpr gptr() = default;
  constexpr gptr(std::uint32_t a) : addr(a) {}  // NOLINT: guest addresses are plain numbers on the host
  constexpr explicit operator bool() const { return addr != 0; }
  constexpr bool operator==(const gptr&) const = default;
  constexpr gptr operator+(std::uint32_t bytes) const { return gptr(addr + bytes); }
};

static_assert(sizeof(gptr<int>) == 4);

#endif
