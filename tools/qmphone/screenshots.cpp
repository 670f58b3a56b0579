/*
 * Names, saves and lists the run's screenshots, and lays them out on a contact sheet at the end.
 * take() and reserve() draw on one running number, so shots and other files sort together in the
 * order they were begun. After a fork the highest number written can live in a shared page, which
 * lets a process that was muted while repeating a stretch go on without reusing a name.
 */
#include "tools/qmphone/screenshots.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "phone/lib/display/png_io.h"
#include "tools/qmphone/contact_sheet.h"
#include "tools/qmphone/duration.h"

namespace qmphone {

std::vector<Shot> choose_sheet_frames(std::span<const Shot> shots, std::size_t max_frames) {
  if (shots.size() <= max_frames) return {shots.begin(), shots.end()};
  // Automatic shots before the last one, of which an even sample is kept.
  std::vector<std::size_t> automatic;
  std::size_t scripted = 0;
  for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
    if (shots[i].scripted) ++scripted;
    else automatic.push_back(i);
  }
  // The last shot has a place of its own. With 10 shots, a limit of 6 and 2 scripted ones before
  // the last, room is 3 and the 7 automatic shots are sampled at 0, 2 and 4. When scripted shots
  // alone reach the limit, room is 0 and the result may exceed it.
  const std::size_t room = max_frames > scripted + 1 ? max_frames - scripted - 1 : 0;
  std::vector<bool> keep(shots.size(), false);
  keep.back() = true;
  for (std::size_t i = 0; i + 1 < shots.size(); ++i) keep[i] = shots[i].scripted;
  for (std::size_t k = 0; k < room && k < automatic.size(); ++k) keep[automatic[k * automatic.size() / room]] = true;
  std::vector<Shot> out;
  for (std::size_t i = 0; i < shots.size(); ++i)
    if (keep[i]) out.push_back(shots[i]);
  return out;
}

ShotRecorder::ShotRecorder(std::filesystem::path folder, Saver saver)
    : folder_(std::move(folder)), saver_(std::move(saver)) {}

ShotRecorder::~ShotRecorder() {
  if (highest_) ::munmap(highest_, sizeof(std::size_t));
}

std::optional<std::string> ShotRecorder::prepare() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec || !std::filesystem::is_directory(folder_))
    return "cannot create the screenshot folder " + folder_.string() + (ec ? ": " + ec.message() : "");
  // A folder that exists may still refuse files (its rights, a read-only
  // file system): found now, before the run, not at its first shot.
  std::string probe = (folder_ / ".qmphone-XXXXXX").string();
  // mkstemp fills in the X's in place, so unlink below removes the file really created.
  const int fd = mkstemp(probe.data());
  if (fd < 0) return "cannot write into the screenshot folder " + folder_.string() + ": " + std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return std::nullopt;
}

std::filesystem::path ShotRecorder::numbered(std::uint64_t tick, const std::string& name,
                                             const std::string& extension) const {
  const auto ms = millis_of_ticks(tick).count();
  char stem[64];
  // Minutes don't roll over into hours: 3,725,000 ms is written 62m05.000s.
  std::snprintf(stem, sizeof stem, "%04zu-%02lldm%02lld.%03llds-", numbered_ + 1,
                static_cast<long long>(ms / 60'000), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return folder_ / (stem + name + extension);
}

bool ShotRecorder::take(std::uint64_t tick, const std::string& name, bool scripted) {
  auto file = numbered(tick, name, ".png");
  // Muted, the file is the one written the first time over.
  if (!muted_ && (!saver_ || !saver_(file))) {
    // A failed shot uses up no number; the next file gets the same one.
    if (failures_++ == 0) first_failure_ = file;
    return false;
  }
  note_numbered();
  shots_.push_back({tick, name, std::move(file), scripted});
  return true;
}

std::filesystem::path ShotRecorder::reserve(std::uint64_t tick, const std::string& name, const std::string& extension) {
  auto file = numbered(tick, name, extension);
  note_numbered();
  return file;
}

void ShotRecorder::note_numbered() {
  ++numbered_;
  // Muted numbers repeat ones already written, so they don't raise the shared mark.
  if (highest_ && !muted_ && numbered_ > *highest_) *highest_ = numbered_;
}

void ShotRecorder::set_muted(bool muted) {
  muted_ = muted;
  // If this process counted to 7 and a copy wrote up to 12, the next file is 0013.
  if (!muted_ && highest_ && *highest_ > numbered_) numbered_ = *highest_;
}

void ShotRecorder::share_numbers_with_copies() {
  if (highest_) return;
  // MAP_SHARED keeps the page common to later forks, where ordinary memory would split on the
  // first write. If mapping fails, each process simply counts alone.
  void* p = ::mmap(nullptr, sizeof(std::size_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  highest_ = static_cast<std::size_t*>(p);
  *highest_ = numbered_;
}

std::optional<std::filesystem::path> ShotRecorder::write_contact_sheet() const {
  std::vector<SheetFrame> frames;
  for (const auto& s : choose_sheet_frames(shots_)) {
    // A file that cannot be loaded keeps its place on the sheet with an empty image.
    auto image = phone::display::load_png(s.file);
    frames.push_back({s.tick, s.name, image.value_or(phone::display::Image{})});
  }
  try {
    const auto sheet = make_contact_sheet(frames, phone::display::shared_font_set());
    auto file = folder_ / "contact-sheet.png";
    if (!phone::display::save_png_rgba(file, sheet)) return std::nullopt;
    return file;
  } catch (const phone::display::FontError&) {
    return std::nullopt;
  }
}

}  // namespace qmphone
