/*
 * Reads settings files with a size limit and replaces them through a temporary file. Writing first
 * follows links to the real target, then fills, flushes and closes a temporary file beside it and
 * renames that over the target. Until the rename the old content stays in place, and TempFile
 * removes the leftover on every early return.
 */
#include "tools/bcfg/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace bcfg_cli {
namespace {

using phone::bcfg::Done;
using phone::bcfg::Error;

// Reads errno, so it has to be called right after the call that failed.
std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// The temporary file until it is renamed into place; removed otherwise.
class TempFile {
 public:
  explicit TempFile(std::string name_template) : name_(std::move(name_template)) {
    // mkstemp writes the chosen name over the XXXXXX in name_, which later serves for the rename
    // and the removal.
    fd_ = ::mkstemp(name_.data());
    // Kept apart from fd_, which close() resets while the file still has to be removed.
    created_ = fd_ >= 0;
  }
  ~TempFile() {
    close();
    if (created_ && !committed_) ::unlink(name_.c_str());
  }
  // A copy would close the same descriptor and remove the same file a second time.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool created() const { return created_; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // Can be called again without effect, so the destructor may follow an explicit close.
  bool close() {
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }
  void commit() { committed_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool committed_ = false;
};

// Symbolic links are followed to the file they name, as the kernel does,
// with its limit on the chain.
constexpr int kMaxLinkHops = 40;

}  // namespace

phone::bcfg::Result<std::filesystem::path> resolve_links(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  fs::path at = path;
  // Follows at most 40 links; a chain of 41 ends in the error below.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::error_code ec;
    // A path that does not exist is no link either and is returned as it is, so a new file can be
    // created there.
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    auto target = fs::read_symlink(at, ec);
    if (ec) return Error{"cannot read the link " + at.string() + ": " + ec.message()};
    // A relative target counts from the folder of the link: a/link pointing to ../b becomes
    // a/../b.
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return Error{path.string() + ": too many levels of symbolic links"};
}

phone::bcfg::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec) return Error{"cannot read " + path.string() + ": " + ec.message()};
  if (!std::filesystem::is_regular_file(status)) return Error{path.string() + " is not a regular file"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{system_error("cannot open", path)};
  // One byte above the limit, so an oversized file shows by what was read, without asking for its
  // size.
  std::vector<std::uint8_t> bytes(kMaxFileSize + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eof and fail, which is normal here; only bad means a read
  // error.
  if (in.bad()) return Error{system_error("cannot read", path)};
  auto got = static_cast<std::size_t>(in.gcount());
  if (got > kMaxFileSize) {
    return Error{path.string() + " is larger than " + std::to_string(kMaxFileSize) + " bytes, not a settings file"};
  }
  bytes.resize(got);
  return bytes;
}

phone::bcfg::Status write_file_atomically(const std::filesystem::path& given, std::span<const std::uint8_t> bytes) {
  // A link is written through: its target is replaced and the link stays.
  auto resolved = resolve_links(given);
  if (!resolved) return Error{resolved.error()};
  const auto& path = *resolved;
  auto dir = path.parent_path();
  // A bare file name has an empty parent path.
  if (dir.empty()) dir = ".";
  // Placed in the target's own folder because rename cannot cross file systems.
  TempFile temp((dir / ("." + path.filename().string() + ".XXXXXX")).string());
  if (!temp.created()) return Error{system_error("cannot create a temporary file in", dir)};

  // An edited file keeps its permissions; a new one gets the usual ones.
  struct stat old {};
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. With 022 the mode
    // becomes 0644; mkstemp alone would leave 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(temp.fd(), mode);

  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the data, so the loop goes on from `done`.
    ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{system_error("cannot write", temp.name())};
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that after a crash the final name does not point to data that
  // never reached the disk.
  if (::fsync(temp.fd()) != 0) return Error{system_error("cannot flush", temp.name())};
  if (!temp.close()) return Error{system_error("cannot close", temp.name())};
  if (::rename(temp.name().c_str(), path.c_str()) != 0) return Error{system_error("cannot replace", path)};
  // After the rename the temporary name is gone, so the destructor must not try to remove it.
  temp.commit();
  return Done{};
}

}  // namespace bcfg_cli
