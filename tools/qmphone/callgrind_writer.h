// The profile as a callgrind file, which callgrind_annotate and KCachegrind
// read: one object per program image, its functions' own instructions by
// instruction and source line, and the calls between functions with their
// counts and inclusive costs.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/qmphone/profile/guest_profiler.h"

namespace qmphone {

void write_callgrind(std::ostream& out, const std::vector<ProfilePart>& parts, const std::string& command);

// The file, or why it could not be written.
std::optional<std::string> write_callgrind_file(const std::filesystem::path& file,
                                                const std::vector<ProfilePart>& parts, const std::string& command);

}  // namespace qmphone
