// The service reference: every service of platform/services.def with its
// number, its name, its signature as a program declares it (platform/svc.h),
// whether the phone implements it, and its line on what it does. It is
// docs/services.md and the output of `qmphone --services`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmkit {

struct ServiceEntry {
  std::string_view number;  // as the list writes it: "0x014", "0x8015"
  std::string_view name;
  bool is_entry;            // a table entry (number 0x8000 and up), not a call
  std::string signature;    // "void* MemAlloc(unsigned size)"
  bool implemented;         // by the phone
  std::string_view summary;
};

// In the order of the list.
const std::vector<ServiceEntry>& service_entries();

// The list's type tokens as program types: "T_P(const Color) pen" gives
// "const Color* pen", "T_P(void(void*))" gives "void(*)(void*)".
std::string program_types(std::string_view tokens);

// docs/services.md.
std::string services_markdown();

}  // namespace qmkit
