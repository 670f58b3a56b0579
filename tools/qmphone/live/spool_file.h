// A file that grows, for what the run keeps whole but not in memory: the
// JSON-lines log and the run's script (cut where the run goes back). Readers open it on their own and
// read up to a size it gave them, so what they get is whole lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace qmphone::live {

class SpoolFile {
 public:
  // Throws std::runtime_error when the file cannot be made.
  explicit SpoolFile(std::filesystem::path path);

  void append(std::string_view text);
  // Keeps the first `size` bytes: a script cut where the run went back.
  void cut(std::uint64_t size);
  // What has been appended, all on disk.
  std::uint64_t size();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ofstream out_;
  std::uint64_t size_ = 0;
};

}  // namespace qmphone::live
