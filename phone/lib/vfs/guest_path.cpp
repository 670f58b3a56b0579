/*
 * Turns guest path text into a drive number and a list of names, and back. Parsing checks the
 * drive prefix first, then cuts the rest at its backslashes and puts each name through one check,
 * so a single bad name refuses the whole path.
 */
#include "phone/lib/vfs/guest_path.h"

namespace phone::vfs {
namespace {

bool acceptable_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos;
}

}  // namespace

std::optional<GuestPath> parse_guest_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] != ':') return std::nullopt;
  GuestPath path;
  path.drive = text[0] - '0';
  std::string_view rest = text.substr(2);
  if (rest.empty()) return path;
  if (rest.front() != '\\') return std::nullopt;
  rest.remove_prefix(1);
  if (rest.empty()) {
    path.names_folder = true;
    return path;
  }
  // Only one trailing backslash comes off: "4:\a\\" leaves "a\", whose empty last name is then
  // refused.
  if (rest.back() == '\\') {
    path.names_folder = true;
    rest.remove_suffix(1);
  }
  while (true) {
    const auto sep = rest.find('\\');
    const std::string_view name = rest.substr(0, sep);
    if (!acceptable_name(name)) return std::nullopt;
    path.components.emplace_back(name);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return path;
}

std::string format_guest_path(int drive, const std::vector<std::string>& components) {
  std::string out;
  // Holds for drives 0 to 9 only; 10 would give ':'.
  out += static_cast<char>('0' + drive);
  out += ":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i != 0) out += '\\';
    out += components[i];
  }
  return out;
}

}  // namespace phone::vfs
