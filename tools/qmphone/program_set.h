// Which programs the phone holds: our own (--programs, by default qmagent
// and qmopen from --images) and any the user installs (--install FILE.elf),
// all in 0:\ZBin\. Each image is checked by the phone's loader before the
// run, so one it would refuse stops the run with its reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace phone {
class Phone;
}

namespace qmphone {

struct RunOptions;

inline constexpr const char* kOwnPrograms[] = {"qmagent", "qmopen"};

// "qmagent,qmopen", "qmopen", "none": the names, or the reason.
std::variant<std::vector<std::string>, std::string> parse_program_list(std::string_view text);

// A program's name on the phone: its file name without ".elf". Names are
// ASCII letters, digits, '_' and '-', so they are the same on both sides.
std::optional<std::string> program_name_of(const std::filesystem::path& file);
// Why --install cannot take the file by its name, or nothing.
std::optional<std::string> check_install_name(const std::filesystem::path& file);

struct ProgramFile {
  std::string name;
  std::filesystem::path from;
  std::vector<std::uint8_t> bytes;
};

// Every program of the run, read and checked; or the reason for the first
// one that cannot be installed.
std::variant<std::vector<ProgramFile>, std::string> collect_programs(const RunOptions& options);

// The names only, without reading anything: for checking a script.
std::vector<std::string> program_names(const RunOptions& options);

// Copies them into 0:\ZBin\, with the ZBin\etc\ folders a phone has.
std::optional<std::string> install_program_files(phone::Phone& phone, const std::vector<ProgramFile>& programs);

}  // namespace qmphone
