// The phone's root folder: one the user named (kept), or a fresh temporary
// folder that goes away with the run. A named root is locked for the run:
// two runners on one root would overwrite each other's settings and files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qmphone {

class PhoneRoot {
 public:
  // Throws std::runtime_error when the folder cannot be had, or another
  // runner holds it.
  explicit PhoneRoot(const std::optional<std::filesystem::path>& given);
  ~PhoneRoot();
  PhoneRoot(const PhoneRoot&) = delete;
  PhoneRoot& operator=(const PhoneRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool temporary() const { return temporary_; }
  bool reused() const { return reused_; }

 private:
  std::filesystem::path path_;
  bool temporary_ = false;
  bool reused_ = false;
  int lock_fd_ = -1;  // the folder itself, locked while the run lasts
};

}  // namespace qmphone
