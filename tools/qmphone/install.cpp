/*
 * Copies the agent's pictures and sounds from a host folder into the phone's drives and creates
 * the cache folder. Problems come back as a text, and nothing means success. The first failure
 * ends the work, and files copied before it stay on the phone.
 */
#include "tools/qmphone/install.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "phone/phone.h"
#include "phone/lib/vfs/drives.h"

namespace qmphone {

namespace fs = std::filesystem;

namespace {

// Installed files are small (images, icons, a short tone); anything much
// larger is not what we mean to copy.
constexpr std::uintmax_t kLargestFile = 8u << 20;

std::optional<std::string> copy_in(phone::Phone& phone, const fs::path& from, const std::string& guest_path) {
  std::error_code ec;
  // The size is checked before reading, so an oversized file is not loaded into memory.
  const auto size = fs::file_size(from, ec);
  if (ec) return "cannot read " + from.string() + ": " + ec.message();
  if (size > kLargestFile) return from.string() + " is too large to install";
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that fails to open has its fail bit set without end-of-file, and is caught here.
  if (!in && !in.eof()) return "cannot read " + from.string();
  if (!phone.drives().write_file(guest_path, bytes)) return "cannot write " + guest_path + " on the phone";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> install_assets(phone::Phone& phone, const fs::path& assets, const std::string& folder) {
  const auto img = assets / "img";
  const auto sounds = assets / "Sounds";
  if (!fs::is_directory(img) || !fs::is_directory(sounds))
    return "no agent assets in " + assets.string() + " (build the 'assets' target, or pass --assets DIR)";
  for (const auto& [host_dir, guest_dir] : {std::pair{img, std::string("img\\")}, std::pair{sounds, std::string("Sounds\\")}}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(host_dir, ec)) {
      // Subfolders are skipped, so the copy is one level deep.
      if (!entry.is_regular_file()) continue;
      if (auto why = copy_in(phone, entry.path(), folder + guest_dir + entry.path().filename().string())) return why;
    }
    // If the folder cannot be opened, the iterator equals the end, the loop body is skipped and ec
    // holds the reason.
    if (ec) return "cannot list " + host_dir.string() + ": " + ec.message();
  }
  if (!phone.drives().make_dirs(folder + "Cache")) return "cannot create " + folder + "Cache on the phone";
  return std::nullopt;
}

}  // namespace qmphone
