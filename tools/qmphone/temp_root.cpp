/*
 * Picks the folder the phone runs in and holds it for the object's life. A given path is created
 * if absent and locked exclusively. Without one, a uniquely named temporary folder is made, and
 * the destructor deletes it.
 */
#include "tools/qmphone/temp_root.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <stdexcept>
#include <system_error>

namespace qmphone {

namespace fs = std::filesystem;

PhoneRoot::PhoneRoot(const std::optional<fs::path>& given) {
  std::error_code ec;
  if (given) {
    path_ = *given;
    // Asked before create_directories, after which an old folder and a new one look the same.
    reused_ = fs::is_directory(path_, ec);
    if (!reused_ && fs::exists(path_, ec)) throw std::runtime_error("--root " + path_.string() + " is not a folder");
    fs::create_directories(path_, ec);
    if (ec) throw std::runtime_error("cannot create --root " + path_.string() + ": " + ec.message());
    // The lock goes with the descriptor, so a runner that dies frees it.
    lock_fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd_ < 0) throw std::runtime_error("cannot open --root " + path_.string() + ": " + std::strerror(errno));
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      // Kept because close() may change errno. The descriptor is closed by hand here, since a
      // constructor that throws never has its destructor run.
      const int error = errno;
      close(lock_fd_);
      lock_fd_ = -1;
      if (error == EWOULDBLOCK)
        throw std::runtime_error("--root " + path_.string() +
                                 " is in use by another qmphone run; wait for it to end, or give another root");
      throw std::runtime_error("cannot lock --root " + path_.string() + ": " + std::strerror(error));
    }
    return;
  }
  std::string pattern = (fs::temp_directory_path(ec) / "qmphone-XXXXXX").string();
  // mkdtemp fills in the X's inside pattern itself, so pattern then holds the real path.
  if (ec || !mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder for the phone");
  path_ = pattern;
  temporary_ = true;
}

PhoneRoot::~PhoneRoot() {
  if (lock_fd_ >= 0) close(lock_fd_);
  if (!temporary_) return;
  std::error_code ec;
  // With ec, a failed removal is not thrown out of the destructor.
  fs::remove_all(path_, ec);
}

}  // namespace qmphone
