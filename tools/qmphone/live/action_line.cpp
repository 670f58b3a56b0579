/*
 * Parses a single action by putting a zero time before it and handing it to the script parser,
 * whose first error becomes the answer.
 */
#include "tools/qmphone/live/action_line.h"

#include <vector>

namespace qmphone::live {

namespace {

constexpr std::size_t kLongestLine = 2000;

}  // namespace

std::variant<Action, std::string> parse_action(const std::string& line) {
  if (line.size() > kLongestLine) return std::string("the line is too long");
  if (line.find_first_of("\r\n") != std::string::npos) return std::string("one action a request: the line has a line break");
  Millis previous{0};
  std::vector<ScriptError> errors;
  auto a = parse_line("0s " + line, 1, previous, errors);
  // Only the reason goes back; the line number is always 1 here.
  if (!errors.empty()) return errors.front().reason;
  if (!a) return std::string("no action in the line");
  return std::move(*a);
}

}  // namespace qmphone::live
