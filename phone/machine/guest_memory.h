// Guest RAM: one region that the phone owns. The phone never keeps host
// pointers into it; it copies records in and out, or takes a checked view.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace phone {

// A bad guest address met while the phone served a program.
class GuestFault : public std::runtime_error {
 public:
  GuestFault(std::uint32_t addr, std::uint32_t len, const std::string& what);
  std::uint32_t addr() const { return addr_; }

 private:
  std::uint32_t addr_;
};

// Layout of the guest address space.
namespace layout {
inline constexpr std::uint32_t kRamBase = 0x00010000;  // below: unmapped, so null faults
inline constexpr std::uint32_t kStubBase = 0x00010000;  // service stubs, return trap
inline constexpr std::uint32_t kStubSize = 0x00010000;
inline constexpr std::uint32_t kReturnTrap = kStubBase + kStubSize - 16;
inline constexpr std::uint32_t kStackBase = 0x00100000;  // one stack per task
inline constexpr std::uint32_t kStackSize = 0x00040000;
inline constexpr std::uint32_t kImageBase = 0x00400000;  // program images, page aligned
inline constexpr std::uint32_t kImageEnd = 0x00C00000;
inline constexpr std::uint32_t kHeapBase = 0x01000000;
inline constexpr std::uint32_t kHeapEnd = 0x02000000;
inline constexpr std::uint32_t kRamEnd = kHeapEnd;
inline constexpr std::uint32_t kPageSize = 0x1000;
}  // namespace layout

class GuestMemory {
 public:
  GuestMemory();

  std::uint8_t* host_base() { return ram_.get(); }
  std::uint32_t base() const { return layout::kRamBase; }
  std::uint32_t size() const { return layout::kRamEnd - layout::kRamBase; }

  // True when [addr, addr+len) is RAM and not blocked (a released image).
  bool valid(std::uint32_t addr, std::uint32_t len) const {
    if (addr < layout::kRamBase) return false;
    const std::uint64_t end = static_cast<std::uint64_t>(addr) + len;
    if (end > layout::kRamEnd) return false;
    for (const auto& r : blocked_)
      if (addr < r.addr + r.len && end > r.addr) return false;
    return true;
  }
  void check(std::uint32_t addr, std::uint32_t len, const char* what) const {
    if (!valid(addr, len)) fault(addr, len, what);
  }

  std::span<std::uint8_t> view(std::uint32_t addr, std::uint32_t len) {
    check(addr, len, "access");
    return {ram_.get() + (addr - layout::kRamBase), len};
  }
  std::span<const std::uint8_t> view(std::uint32_t addr, std::uint32_t len) const {
    check(addr, len, "access");
    return {ram_.get() + (addr - layout::kRamBase), len};
  }

  template <class T>
  T read(std::uint32_t addr) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, view(addr, sizeof(T)).data(), sizeof(T));
    return v;
  }
  template <class T>
  void write(std::uint32_t addr, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(view(addr, sizeof(T)).data(), &v, sizeof(T));
  }
  void read_bytes(std::uint32_t addr, std::span<std::uint8_t> out) const;
  void write_bytes(std::uint32_t addr, std::span<const std::uint8_t> in);
  void fill(std::uint32_t addr, std::uint8_t value, std::uint32_t len);

  // An 8-bit text up to its terminator. A text that runs past `max_len`
  // bytes or out of RAM without one is a fault.
  std::string read_text(std::uint32_t addr, std::uint32_t max_len = 65536) const;
  // Length of an 8-bit text, as TextLength would answer it.
  std::uint32_t text_length(std::uint32_t addr, std::uint32_t max_len = 65536) const;

  // Released images stay in RAM but may not be touched.
  void block(std::uint32_t addr, std::uint32_t len);
  void unblock(std::uint32_t addr, std::uint32_t len);

 private:
  [[noreturn]] static void fault(std::uint32_t addr, std::uint32_t len, const char* what);

  struct Range {
    std::uint32_t addr, len;
  };
  // Anonymous pages, zero until written: a phone touches only the RAM its
  // programs use.
  struct Unmap {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Unmap> ram_;
  std::vector<Range> blocked_;
};

}  // namespace phone
