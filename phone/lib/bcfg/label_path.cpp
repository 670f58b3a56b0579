/*
 * Walks a path and a record's steps side by side, each step consuming its part of the path.
 */
#include "phone/lib/bcfg/label_path.h"

#include <charconv>

namespace phone::bcfg {
namespace {

// Consumes one step ("Label", "Label#N") from the front of `rest`.
bool take_step(std::string_view& rest, const PathStep& step, bool last) {
  if (!rest.starts_with(step.label)) return false;
  std::string_view tail = rest.substr(step.label.size());
  std::size_t ordinal = 1;
  // A '#' without a digit behind it is no ordinal; it stays in the tail and the step fails below.
  if (tail.starts_with('#') && tail.size() > 1 && tail[1] >= '0' && tail[1] <= '9') {
    auto [end, ec] = std::from_chars(tail.data() + 1, tail.data() + tail.size(), ordinal);
    if (ec != std::errc{}) return false;
    tail.remove_prefix(static_cast<std::size_t>(end - tail.data()));
  }
  if (ordinal != step.ordinal) return false;
  // The last step must use up the whole path, while earlier ones need a '/' that is consumed with
  // them.
  if (last) {
    rest = tail;
    return tail.empty();
  }
  if (!tail.starts_with('/')) return false;
  rest = tail.substr(1);
  return true;
}

}  // namespace

bool path_matches(const Record& record, std::string_view path) {
  // Closing markers have no steps and so match no path.
  if (record.steps.empty()) return false;
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    if (!take_step(path, record.steps[i], i + 1 == record.steps.size())) return false;
  }
  return true;
}

}  // namespace phone::bcfg
