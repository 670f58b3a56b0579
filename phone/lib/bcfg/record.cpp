/*
 * Turns a record's steps and type into text for people and for lookups.
 */
#include "phone/lib/bcfg/record.h"

namespace phone::bcfg {

std::string Record::path() const {
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    if (i > 0) out += '/';
    out += step.label;
    // The first of equal labels goes without a suffix, which path_matches reads as ordinal 1, so
    // the result leads back to the same record.
    if (step.ordinal > 1) out += '#' + std::to_string(step.ordinal);
  }
  return out;
}

const char* type_name(std::uint32_t type) {
  switch (type) {
    case kTypeFolder: return "folder";
    case kTypeInt: return "int";
    case kTypeText: return "text";
    case kTypeSelect: return "select";
    case kTypePassword: return "password";
    case kTypePosition: return "position";
    case kTypeColor: return "colour";
    case kTypeLevel: return "level";
    default: return "unknown";
  }
}


}  // namespace phone::bcfg
