// What a program image's file says about its code, for the profiler and
// the coverage: its functions from the symbol table, and with debug
// information its line table and the source lines of its functions (read
// with elfutils' libdw). Offsets are the image's own, as linked: the phone
// adds the load base.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace qmphone {

class ImageDebugInfo {
 public:
  struct Function {
    std::string name;  // as in the symbol table (mangled)
    std::uint32_t start = 0, end = 0;
  };
  // Code at [start, end) comes from this line of files()[file].
  struct LineRange {
    std::uint32_t start = 0, end = 0;
    int file = 0;
    int line = 0;
  };
  // A function of the source with code in the image.
  struct SourceFunction {
    std::string name;  // the linkage name where there is one (mangled)
    int file = 0;
    int line = 0;
    std::uint32_t entry = 0;
  };

  // The file read, or why it could not be.
  static std::variant<ImageDebugInfo, std::string> read(const std::filesystem::path& image);

  const std::filesystem::path& image() const { return image_; }
  bool has_lines() const { return !lines_.empty(); }
  const std::vector<Function>& functions() const { return functions_; }  // by address
  const std::vector<LineRange>& lines() const { return lines_; }         // by address
  const std::vector<SourceFunction>& source_functions() const { return source_functions_; }
  const std::vector<std::string>& files() const { return files_; }

  // The function holding the offset, or nullptr.
  const Function* function_at(std::uint32_t offset) const;
  // The line of the code at the offset, or nullptr.
  const LineRange* line_at(std::uint32_t offset) const;

 private:
  std::filesystem::path image_;
  std::vector<Function> functions_;
  std::vector<LineRange> lines_;
  std::vector<SourceFunction> source_functions_;
  std::vector<std::string> files_;
};

}  // namespace qmphone
