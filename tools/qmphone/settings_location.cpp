#include "tools/qmphone/settings_location.h"

#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"
#include "phone/lib/vfs/drives.h"

namespace qmphone {

namespace {

constexpr const char* kFolderLabel = "Папка эльфа";

bool sound_size(phone::Phone& phone, const char* path) {
  auto info = phone.drives().stat(path);
  return info && !info->is_dir && info->size == phone::bcfg::kAgentBlockSize;
}

}  // namespace

std::optional<std::string> find_settings_file(phone::Phone& phone) {
  // The agent rewrites a file of the wrong size, so only a whole one counts.
  for (const char* p : {kSettingsOnDrive4, kSettingsOnDrive0})
    if (sound_size(phone, p)) return std::string(p);
  return std::nullopt;
}

std::optional<std::string> ensure_settings_file(phone::Phone& phone, std::span<const std::uint8_t> defaults) {
  if (auto found = find_settings_file(phone)) return found;
  if (defaults.size() != phone::bcfg::kAgentBlockSize) return std::nullopt;
  if (!phone.drives().write_file(kSettingsOnDrive4, defaults)) return std::nullopt;
  return std::string(kSettingsOnDrive4);
}

std::string agent_folder(phone::Phone& phone) {
  auto file = find_settings_file(phone);
  if (!file) return kDefaultFolder;
  auto bytes = phone.drives().read_file(*file);
  if (!bytes) return kDefaultFolder;
  auto parsed = phone::bcfg::SettingsFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!parsed) return kDefaultFolder;
  auto folder = parsed->get(kFolderLabel);
  if (!folder || folder->empty() || folder->back() != '\\') return kDefaultFolder;
  return phone::utf8_to_cp1251(*folder);
}

}  // namespace qmphone
