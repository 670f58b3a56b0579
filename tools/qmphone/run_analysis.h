// What --profile and --coverage make of a run: the engine hooks while it
// runs, the files at its end. Neither exists unless asked for.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tools/qmphone/profile/image_library.h"

namespace phone {
class Phone;
}

namespace qmphone {

class GuestCoverage;
class GuestProfiler;
struct ProgramFile;
struct RunOptions;

class RunAnalysis {
 public:
  // Nothing when neither is asked for; the reason when an installed image
  // cannot be covered (it has no debug information).
  static std::variant<std::unique_ptr<RunAnalysis>, std::string> open(phone::Phone& phone, const RunOptions& options,
                                                                       const std::vector<ProgramFile>& programs);
  ~RunAnalysis();

  // Writes the files, says where on `out`; gives what failed.
  std::vector<std::string> finish(std::ostream& out, const std::string& command);

 private:
  RunAnalysis(phone::Phone& phone, const RunOptions& options, std::map<std::string, std::filesystem::path> files);

  phone::Phone& phone_;
  std::optional<std::filesystem::path> profile_file_, coverage_file_;
  std::map<std::string, std::filesystem::path> files_;  // program name: the file it was installed from
  ImageLibrary images_;
  std::unique_ptr<GuestProfiler> profiler_;
  std::unique_ptr<GuestCoverage> coverage_;
};

}  // namespace qmphone
