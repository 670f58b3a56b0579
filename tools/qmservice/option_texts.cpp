#include "tools/qmservice/option_texts.h"

#include <array>
#include <charconv>
#include <utility>

namespace qmservice {
namespace {

// The whole text must be one number: "3x" stops before the end and is refused, as are an empty
// text and a value that overflows int. "-3" is accepted, so callers that need a lower limit must
// check it.
std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int* counter_field(Counters& counters, std::string_view key) {
  for (std::size_t slot = 0; slot < kCounterNames.size(); ++slot) {
    if (kCounterNames[slot] == key) return &(counters.*kCounterSlots[slot]);
  }
  return nullptr;
}

}  // namespace

std::optional<AccountOption> parse_account_option(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return AccountOption{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string counter_name_list() {
  std::string out;
  for (std::size_t i = 0; i < kCounterNames.size(); ++i)
    out += (i == 0 ? "" : i + 1 == kCounterNames.size() ? " or " : ", ") + std::string(kCounterNames[i]);
  return out;
}

std::optional<CountersOption> parse_counters_option(std::string_view text) {
  CountersOption option;
  // The list itself has no ':', so the last one ends the e-mail.
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    // Refuses ":messages=3", since an empty e-mail in the result would mean every account.
    if (colon == 0) return std::nullopt;
    option.email = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (text.empty()) return std::nullopt;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    int* field = counter_field(option.counters, item.substr(0, equals));
    const std::optional<int> value = parse_int(item.substr(equals + 1));
    // A repeated key is accepted and the last value stays: "messages=1,messages=2" gives 2.
    if (field == nullptr || !value) return std::nullopt;
    *field = *value;
    if (comma == std::string_view::npos) break;
    // After a trailing comma the rest is empty, so the next round finds no '=' and refuses the
    // text.
    text.remove_prefix(comma + 1);
  }
  return option;
}

std::optional<FaultOption> parse_fault_option(std::string_view text) {
  const auto colon = text.find(':');
  const std::optional<Fault> fault = fault_from_name(text.substr(0, colon));
  if (!fault) return std::nullopt;
  FaultOption option{*fault, -1};
  if (colon != std::string_view::npos) {
    const std::optional<int> count = parse_int(text.substr(colon + 1));
    // A negative count is refused, which keeps -1 as the mark for a text without a count.
    if (!count || *count < 0) return std::nullopt;
    option.count = *count;
  }
  return option;
}

}  // namespace qmservice
