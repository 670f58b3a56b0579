/*
 * Finds, creates and reads the agent's settings file, trying the path on drive 4 before the one on
 * drive 0. Both find_settings_file() and prepare_agent_settings() judge a file by whole_file(), so
 * they share one idea of what counts as present. settings_account() and agent_folder() load the
 * file anew at each call, so they see edits made in between.
 */
#include "tools/qmphone/settings_location.h"

#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/text/cp1251.h"
#include "phone/lib/vfs/drives.h"
#include "phone/phone.h"

namespace qmphone {

namespace {

constexpr const char* kFolderLabel = "Папка эльфа";

bool whole_file(phone::Phone& phone, const char* path) {
  auto info = phone.drives().stat(path);
  return info && !info->is_dir && info->size == phone::bcfg::kAgentBlockSize;
}

std::optional<phone::bcfg::SettingsFile> load(phone::Phone& phone, const std::string& path) {
  auto bytes = phone.drives().read_file(path);
  if (!bytes) return std::nullopt;
  auto parsed = phone::bcfg::SettingsFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<std::string> find_settings_file(phone::Phone& phone) {
  // The agent rewrites a file of the wrong size, so only a whole one counts.
  for (const char* p : {kSettingsOnDrive4, kSettingsOnDrive0})
    if (whole_file(phone, p)) return std::string(p);
  return std::nullopt;
}

std::optional<SettingsTarget> prepare_agent_settings(phone::Phone& phone, std::span<const std::uint8_t> defaults) {
  // Defaults of another size would make a file that whole_file() rejects.
  if (defaults.size() != phone::bcfg::kAgentBlockSize) return std::nullopt;
  // The agent's own order: each drive is loaded, or written with the
  // defaults; the first that works is the one it uses.
  for (const char* p : {kSettingsOnDrive4, kSettingsOnDrive0}) {
    if (whole_file(phone, p)) return SettingsTarget{p, false};
    // Drive 4 is written whenever it can be, even if drive 0 holds a whole file; drive 0 is
    // reached only when that write fails.
    if (phone.drives().write_file(p, defaults)) return SettingsTarget{p, true};
  }
  return std::nullopt;
}

std::optional<Account> settings_account(phone::Phone& phone, const std::string& guest_path) {
  auto parsed = load(phone, guest_path);
  if (!parsed) return std::nullopt;
  auto email = parsed->get(kEmailLabel);
  auto password = parsed->get(kPasswordLabel);
  // Both labels must be there, but their values may be empty; set_up() checks for that itself.
  if (!email || !password) return std::nullopt;
  return Account{*email, *password};
}

std::string agent_folder(phone::Phone& phone) {
  auto file = find_settings_file(phone);
  if (!file) return kDefaultFolder;
  auto parsed = load(phone, *file);
  if (!parsed) return kDefaultFolder;
  auto folder = parsed->get(kFolderLabel);
  // A folder without its closing backslash is not used: "4:\Pics\" is taken, while "4:\Pics" gives
  // kDefaultFolder.
  if (!folder || folder->empty() || folder->back() != '\\') return kDefaultFolder;
  return phone::utf8_to_cp1251(*folder);
}

}  // namespace qmphone
