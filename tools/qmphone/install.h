// Puts the programs and the agent's files on the phone, as a user copies
// them onto a real one: the images into 0:\ZBin\, the pictures and the
// sound into the agent's folder with an empty Cache\ beside them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace phone {
class Phone;
}

namespace qmphone {

inline constexpr const char* kProgramFolder = "0:\\ZBin\\";

// The programs themselves go in by program_set.h.
// The reason when something could not be installed;
// `folder` is the agent's folder as a guest path ending in '\'.
std::optional<std::string> install_assets(phone::Phone& phone, const std::filesystem::path& assets,
                                          const std::string& folder);

}  // namespace qmphone
