#include "tools/qmservice/fault.h"

#include <array>
#include <utility>

namespace qmservice {
namespace {

constexpr std::array<std::pair<Fault, std::string_view>, 8> kNames{{
    {Fault::None, "none"},
    {Fault::Refuse, "refuse"},
    {Fault::ResetMidAnswer, "reset"},
    {Fault::Stall, "stall"},
    {Fault::Dribble, "dribble"},
    {Fault::Oversize, "oversize"},
    {Fault::ErrorPage, "error-page"},
    {Fault::LoginWithoutCookies, "login-without-cookies"},
}};

}  // namespace

std::string_view fault_name(Fault fault) {
  for (const auto& [value, name] : kNames) {
    if (value == fault) return name;
  }
  return "unknown";
}

std::optional<Fault> fault_from_name(std::string_view name) {
  for (const auto& [value, known] : kNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

}  // namespace qmservice
