// The phone's root folder as it was at a checkpoint: a copy of its files in
// a folder of the checkpoint's own, put back in a copy resumed from it. The
// root is the disk state of the run; the copies of the process share it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qmphone::rewind {

class RootSnapshot {
 public:
  // Copies every file and folder under `root` into `folder`, which must not
  // exist yet. A file unchanged since `previous` was taken is linked from
  // its folder instead of copied. The reason when it cannot.
  static std::optional<std::string> take(const std::filesystem::path& root, const std::filesystem::path& folder,
                                         const RootSnapshot* previous, RootSnapshot& out);
  // Makes `root` hold what it held when this was taken: what came since is
  // removed, what changed is copied back. The reason when it cannot.
  std::optional<std::string> restore(const std::filesystem::path& root) const;

  const std::filesystem::path& folder() const { return folder_; }
  std::size_t files() const;

 private:
  struct Entry {
    std::filesystem::path relative;
    bool directory = false;
    bool link = false;  // a symbolic link, copied as one
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};  // the root's file's status change time
  };
  const Entry* find(const std::filesystem::path& relative) const;
  // The root's file is known not to have changed since this was taken.
  bool unchanged(const Entry& e, const struct stat& now) const;

  std::filesystem::path folder_;
  std::vector<Entry> entries_;  // sorted by path
  timespec taken_{};
};

}  // namespace qmphone::rewind
