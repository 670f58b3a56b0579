// The dispatch table, generated from platform/services.def: number, name and
// a typed invoker for every service, and the formatting of the call trace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "phone/services/service_args.h"

namespace phone {

// One call as the dispatcher sees it; the trace fields are filled only
// while tracing is on.
struct ServiceCall {
  bool tracing = false;
  bool has_result = false;
  std::uint32_t result = 0;
  std::string args;
  std::string result_text;  // the result as its type reads: hex, text, status
};

struct ServiceInfo {
  std::uint32_t number;
  const char* name;
  bool is_entry;
  bool status_result;  // an int result that is 0 for done, -1 for refused
  bool implemented;    // false: listed, but the call is reported as a fault (unimplemented.h)
  bool emulator_own;   // this phone's own service, which the firmware does not have
  void (*invoke)(Phone& phone, ArgReader& args, ServiceCall& call);
};

const ServiceInfo* find_service(std::uint32_t number);
const ServiceInfo* find_service(std::string_view name);

}  // namespace phone
