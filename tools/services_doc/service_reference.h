// The service reference: every service of platform/services.def with its
// number, its name, its signature as a program declares it (platform/svc.h),
// whether the phone implements it, and its line on what it does. The index
// of it is docs/services.md and the output of `qmphone --services`; the
// pages under docs/services/ add what services_doc.txt says of each
// (reference_pages.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmkit {

struct Parameter {
  std::string name;  // "size"; "..." for further arguments
  std::string type;  // as a program declares it: "unsigned"
};

struct ServiceEntry {
  std::string_view number;  // as the list writes it: "0x014", "0x8015"
  std::string_view name;
  bool is_entry;            // a table entry (number 0x8000 and up), not a call
  std::string signature;    // "void* MemAlloc(unsigned size)"
  bool implemented;         // by the phone
  std::string_view summary;
  bool emulator_own = false;      // the emulator's service, not the firmware's
  std::string_view group;         // the GROUP it is listed under: its page
  std::string result;             // "void*"; "void" when it gives nothing
  std::vector<Parameter> parameters;
};

struct ServiceGroup {
  std::string_view id;  // the page: docs/services/ID.md
  std::string_view title;
};

// In the order of the list.
const std::vector<ServiceEntry>& service_entries();
const std::vector<ServiceGroup>& service_groups();

// The list's type tokens as program types: "T_P(const Color) pen" gives
// "const Color* pen", "T_P(void(void*))" gives "void(*)(void*)".
std::string program_types(std::string_view tokens);

// A parameter list as the list writes it, "(T_U32 size, T_VARARGS)", as
// names and program types.
std::vector<Parameter> parameters_of(std::string_view tokens);

// docs/services.md.
std::string services_markdown();

}  // namespace qmkit
