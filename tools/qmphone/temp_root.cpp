/*
 * Settles the phone's folder in the constructor and undoes it in the destructor, which removes the
 * whole tree if the constructor made it and leaves a given folder alone.
 */
#include "tools/qmphone/temp_root.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace qmphone {

namespace fs = std::filesystem;

PhoneRoot::PhoneRoot(const std::optional<fs::path>& given) {
  std::error_code ec;
  if (given) {
    path_ = *given;
    // Noted before create_directories, after which the folder exists either way.
    reused_ = fs::is_directory(path_, ec);
    if (!reused_ && fs::exists(path_, ec)) throw std::runtime_error("--root " + path_.string() + " is not a folder");
    fs::create_directories(path_, ec);
    if (ec) throw std::runtime_error("cannot create --root " + path_.string() + ": " + ec.message());
    return;
  }
  // mkdtemp rewrites the six X's in place, so pattern then holds the real name.
  std::string pattern = (fs::temp_directory_path(ec) / "qmphone-XXXXXX").string();
  if (ec || !mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder for the phone");
  path_ = pattern;
  temporary_ = true;
}

PhoneRoot::~PhoneRoot() {
  if (!temporary_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace qmphone
