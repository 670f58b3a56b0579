/*
 * Finds a guest name in a host folder, first by its exact spelling, then by scanning the folder
 * with letter case folded. The scan compares Windows-1251 bytes, so host names are converted
 * before they are compared.
 */
#include "phone/lib/vfs/host_names.h"

#include <algorithm>
#include <system_error>

#include "phone/lib/text/cp1251.h"

namespace phone::vfs {
namespace fs = std::filesystem;
namespace {

bool same_folded(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return cp1251_fold(static_cast<std::uint8_t>(x)) == cp1251_fold(static_cast<std::uint8_t>(y));
  });
}

}  // namespace

std::optional<std::string> guest_name_of(const std::string& host_name) {
  std::string guest = utf8_to_cp1251(host_name);
  // A character without a Windows-1251 form does not survive the way back, which shows here.
  if (cp1251_to_utf8(guest) != host_name) return std::nullopt;
  return guest;
}

std::optional<fs::path> find_entry(const fs::path& dir, std::string_view guest_name) {
  std::error_code ec;
  const fs::path exact = dir / cp1251_to_utf8(guest_name);
  // Looks at a link itself, not its target, so a dangling link still counts as found.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;

  std::optional<std::string> best;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string host_name = it->path().filename().string();
    const auto guest = guest_name_of(host_name);
    if (!guest || !same_folded(*guest, guest_name)) continue;
    if (!best || host_name < *best) best = std::move(host_name);
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

// Compares whole path elements: "/a/bc" is not within "/a/b", though the text begins alike.
bool is_within(const fs::path& path, const fs::path& top) {
  auto p = path.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++p) {
    if (p == path.end() || *p != *t) return false;
  }
  return true;
}

}  // namespace phone::vfs
