// The agent's settings file on the phone, found as the agent finds it.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace phone {
class Phone;
}

namespace qmphone {

inline constexpr const char* kSettingsOnDrive4 = "4:\\ZBin\\etc\\Quillmora.bcfg";
inline constexpr const char* kSettingsOnDrive0 = "0:\\ZBin\\etc\\Quillmora.bcfg";
inline constexpr const char* kDefaultFolder = "0:\\ZBin\\Quillmora\\";

// The file the agent would load: drive 4 first, then drive 0.
std::optional<std::string> find_settings_file(phone::Phone& phone);

// The settings file, written with the agent's default block on drive 4
// when neither exists, as the agent's first start would write it. Its guest
// path, or nothing when it could not be written.
std::optional<std::string> ensure_settings_file(phone::Phone& phone, std::span<const std::uint8_t> defaults);

// The agent's folder (`folder_name`, Windows-1251, ending in '\') as the
// settings on the phone name it, else the default.
std::string agent_folder(phone::Phone& phone);

}  // namespace qmphone
