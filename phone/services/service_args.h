// Typed arguments of the services. The dispatcher reads r0-r3 and then the
// stack, and each parameter type knows how to take itself from there, so a
// service is written as an ordinary function of host values.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "phone/machine/cpu.h"
#include "phone/machine/guest_memory.h"
#include "platform/records.h"

namespace phone {

class Phone;

// Raw words of a service call: r0-r3, then the caller's stack.
class ArgReader {
 public:
  ArgReader(const GuestMemory& mem, const Cpu::ServiceRegisters& regs) : mem_(mem), regs_(regs) {}
  std::uint32_t next() {
    int i = index_++;
    if (i < 4) return regs_.r[i];
    return mem_.read<std::uint32_t>(regs_.sp + 4 * static_cast<std::uint32_t>(i - 4));
  }
  const GuestMemory& memory() const { return mem_; }

 private:
  const GuestMemory& mem_;
  Cpu::ServiceRegisters regs_;  // a copy: program code called meanwhile changes the CPU's
  int index_ = 0;
};

// An 8-bit text argument, read up to its terminator (a null one stays empty).
struct GuestText {
  std::uint32_t addr = 0;
  std::string text;
  bool null() const { return addr == 0; }
};

// Address of program code that the phone will call.
struct GuestCode {
  std::uint32_t addr = 0;
};

// The arguments after the fixed ones, taken as a format asks for them.
class VarArgs {
 public:
  explicit VarArgs(ArgReader& r) : r_(&r) {}
  std::uint32_t word() { return r_->next(); }
  const GuestMemory& memory() const { return r_->memory(); }

 private:
  ArgReader* r_;
};

template <class T>
struct ArgTraits;

template <>
struct ArgTraits<std::int32_t> {
  static std::int32_t read(ArgReader& r) { return static_cast<std::int32_t>(r.next()); }
};
template <>
struct ArgTraits<std::uint32_t> {
  static std::uint32_t read(ArgReader& r) { return r.next(); }
};
template <class T>
struct ArgTraits<gptr<T>> {
  static gptr<T> read(ArgReader& r) { return gptr<T>(r.next()); }
};
template <>
struct ArgTraits<GuestText> {
  static GuestText read(ArgReader& r) {
    GuestText t;
    t.addr = r.next();
    if (t.addr) t.text = r.memory().read_text(t.addr);
    return t;
  }
};
template <>
struct ArgTraits<GuestCode> {
  static GuestCode read(ArgReader& r) { return GuestCode{r.next()}; }
};
template <>
struct ArgTraits<VarArgs> {
  static VarArgs read(ArgReader& r) { return VarArgs(r); }
};

// How a result goes back into r0.
inline std::uint32_t result_word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::uint32_t result_word(std::uint32_t v) { return v; }
template <class T>
std::uint32_t result_word(gptr<T> v) {
  return v.addr;
}

}  // namespace phone
