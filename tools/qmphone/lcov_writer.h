// The coverage as an lcov tracefile, which genhtml and lcov --summary read:
// for each source file of each program that ran, its functions with the
// times each was entered, and its lines with the times each ran (a line
// ran as often as its most run instruction). Images without a line table
// have nothing to write; the caller names them.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/qmphone/profile/guest_coverage.h"

namespace qmphone {

void write_lcov(std::ostream& out, const std::vector<CoveredImage>& images);

// The file, or why it could not be written.
std::optional<std::string> write_lcov_file(const std::filesystem::path& file, const std::vector<CoveredImage>& images);

// Why --coverage cannot take this image, or nothing: it needs the line
// table and the functions' source lines.
std::optional<std::string> coverage_refusal(const std::string& program, const std::filesystem::path& image,
                                            const ImageDebugInfo* info, const std::string& error);

}  // namespace qmphone
