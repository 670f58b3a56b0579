/*
 * Copies a folder tree into a checkpoint's own folder and later puts it back, skipping copies
 * where file metadata allows. take() records the inode, size and change time of what it copies; a
 * later take() and restore() both test the live file against that record through unchanged(), and
 * copy it when in doubt.
 */
#include "tools/qmphone/rewind/root_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

namespace qmphone::rewind {

namespace fs = std::filesystem;

namespace {

// File times come from a coarse clock, a tick of the kernel's (at most
// 10 ms) behind the real one: a change within that of a look may keep the
// time the look saw. Only a file whose time is older than this margin is
// known unchanged by its time.
constexpr long kCoarseNanos = 100'000'000;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::string why(const std::string& what, const fs::path& p, const std::error_code& ec) {
  return what + " " + p.string() + ": " + ec.message();
}

}  // namespace

std::size_t RootSnapshot::files() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.directory; }));
}

const RootSnapshot::Entry* RootSnapshot::find(const fs::path& relative) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), relative,
                             [](const Entry& e, const fs::path& p) { return e.relative < p; });
  return it != entries_.end() && it->relative == relative ? &*it : nullptr;
}

bool RootSnapshot::unchanged(const Entry& e, const struct stat& now) const {
  // Directories and links never pass, so callers handle them without this test.
  if (e.directory || e.link || now.st_ino != e.inode || now.st_size != e.size) return false;
  if (!same_time(now.st_ctim, e.changed)) return false;
  // Subtracts the margin, borrowing a second if needed: taken at 50.03 s gives 49.93 s. A file
  // changed at 49.90 is settled, while one changed at 49.95 might have changed again under the
  // same time.
  timespec settled = taken_;
  if (settled.tv_nsec >= kCoarseNanos) {
    settled.tv_nsec -= kCoarseNanos;
  } else {
    settled.tv_sec -= 1;
    settled.tv_nsec += 1'000'000'000 - kCoarseNanos;
  }
  return before(e.changed, settled);
}

std::optional<std::string> RootSnapshot::take(const fs::path& root, const fs::path& folder,
                                              const RootSnapshot* previous, RootSnapshot& out) {
  out = RootSnapshot();
  out.folder_ = folder;
  // Taken before the first look, so every time seen is compared with it.
  clock_gettime(CLOCK_REALTIME, &out.taken_);
  std::error_code ec;
  // create_directories gives false without an error when the folder exists, so an existing folder
  // is refused too.
  if (!fs::create_directories(folder, ec) || ec) return why("cannot create the checkpoint's folder", folder, ec);
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return why("cannot read the root", root, ec);
  for (; it != end; it.increment(ec)) {
    if (ec) return why("cannot read the root", root, ec);
    const fs::path& from = it->path();
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) continue;  // gone while we looked
    Entry e;
    e.relative = from.lexically_relative(root);
    e.inode = st.st_ino;
    e.size = st.st_size;
    e.changed = st.st_ctim;
    const fs::path to = folder / e.relative;
    if (S_ISDIR(st.st_mode)) {
      e.directory = true;
      fs::create_directories(to, ec);
    } else if (S_ISLNK(st.st_mode)) {
      e.link = true;
      fs::copy_symlink(from, to, ec);
    } else if (S_ISREG(st.st_mode)) {
      // The link goes to the previous checkpoint's copy, not to the root's file: sharing the live
      // file would let later writes reach into the checkpoint. The data outlives removal of the
      // previous folder, since this name still holds it. If linking fails, the file is copied.
      const Entry* before = previous ? previous->find(e.relative) : nullptr;
      bool linked = false;
      if (before && previous->unchanged(*before, st))
        linked = ::link((previous->folder_ / e.relative).c_str(), to.c_str()) == 0;
      if (linked) e.changed = before->changed;
      else fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    } else {
      continue;  // sockets and devices are no part of a phone's files
    }
    if (ec) return why("cannot copy", from, ec);
    out.entries_.push_back(std::move(e));
  }
  // find() searches by this order, and it puts a directory ahead of what it contains, so restore()
  // creates parents first.
  std::sort(out.entries_.begin(), out.entries_.end(),
            [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
  return std::nullopt;
}

std::optional<std::string> RootSnapshot::restore(const fs::path& root) const {
  std::error_code ec;
  // What came since goes first; a removed folder takes its files along.
  std::vector<fs::path> extra;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; it != end; it.increment(ec)) {
    if (ec) return why("cannot read the root", root, ec);
    const fs::path relative = it->path().lexically_relative(root);
    const Entry* e = find(relative);
    const bool dir = it->is_directory(ec) && !it->is_symlink(ec);
    // A name that switched between directory and non-directory goes too, so the second pass can
    // make the right kind there. Paths are only gathered here, because removing them now would
    // disturb the walk.
    if (!e || e->directory != dir) {
      extra.push_back(it->path());
      if (dir) it.disable_recursion_pending();
    }
  }
  for (const auto& p : extra) {
    fs::remove_all(p, ec);
    if (ec) return why("cannot remove", p, ec);
  }
  for (const Entry& e : entries_) {
    const fs::path to = root / e.relative;
    if (e.directory) {
      fs::create_directories(to, ec);
    } else if (e.link) {
      // copy_symlink fails on an existing name, so the old one goes first; a missing one is no
      // error.
      fs::remove(to, ec);
      fs::copy_symlink(folder_ / e.relative, to, ec);
    } else {
      struct stat st {};
      // A file copied back gets a new change time, so another restore from this record copies it
      // again.
      if (::lstat(to.c_str(), &st) == 0 && unchanged(e, st)) continue;
      fs::copy_file(folder_ / e.relative, to, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return why("cannot put back", to, ec);
  }
  return std::nullopt;
}

}  // namespace qmphone::rewind
