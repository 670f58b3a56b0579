// The agent's settings file on the phone, found as the agent finds it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "tools/qmphone/options.h"

namespace phone {
class Phone;
}

namespace qmphone {

inline constexpr const char* kSettingsOnDrive4 = "4:\\ZBin\\etc\\Quillmora.bcfg";
inline constexpr const char* kSettingsOnDrive0 = "0:\\ZBin\\etc\\Quillmora.bcfg";
inline constexpr const char* kDefaultFolder = "0:\\ZBin\\Quillmora\\";
// Label paths of the account's records (UTF-8).
inline constexpr const char* kEmailLabel = "Email";
inline constexpr const char* kPasswordLabel = "Пароль";

// A whole settings file (of the block's size) on drive 4, else on drive 0.
std::optional<std::string> find_settings_file(phone::Phone& phone);

// The file the agent will load at its next start, made ready for edits.
// The agent takes drive 4 when it holds a whole file or one can be written
// there (it writes its defaults then), and only otherwise drive 0; so this
// writes the default block where the agent would, when no whole file is
// there, and a drive-0 file counts only when drive 4 cannot be written.
// Its guest path, or nothing when neither drive takes a file.
struct SettingsTarget {
  std::string path;
  bool created = false;  // written with the defaults just now
};
std::optional<SettingsTarget> prepare_agent_settings(phone::Phone& phone, std::span<const std::uint8_t> defaults);

// The e-mail and password in a whole settings file, UTF-8; nothing when it
// cannot be read.
std::optional<Account> settings_account(phone::Phone& phone, const std::string& guest_path);

// The agent's folder (`folder_name`, Windows-1251, ending in '\') as the
// settings on the phone name it, else the default.
std::string agent_folder(phone::Phone& phone);

}  // namespace qmphone
