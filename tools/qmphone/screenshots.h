// The run's screenshots: a PNG at each scripted shot and at each change of
// the top window, named in time order, and at the end the contact sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qmphone {

struct Shot {
  std::uint64_t tick = 0;
  std::string name;
  std::filesystem::path file;
  bool scripted = false;
};

// More frames than this make a sheet nobody can read; longer runs keep
// every scripted shot and an even sample of the others, and the last one.
inline constexpr std::size_t kMaxSheetFrames = 180;

// Which shots go on the sheet, in time order.
std::vector<Shot> choose_sheet_frames(std::span<const Shot> shots, std::size_t max_frames = kMaxSheetFrames);

class ShotRecorder {
 public:
  // Writes the screen's PNG to the file; false when it cannot.
  using Saver = std::function<bool(const std::filesystem::path&)>;

  ShotRecorder(std::filesystem::path folder, Saver saver);
  ~ShotRecorder();
  ShotRecorder(const ShotRecorder&) = delete;
  ShotRecorder& operator=(const ShotRecorder&) = delete;

  // Creates the folder and tries a file in it; the reason when it cannot
  // be written.
  std::optional<std::string> prepare();
  // "0007-02m05.250s-popup-1.png"; false (and nothing recorded) on failure.
  bool take(std::uint64_t tick, const std::string& name, bool scripted);
  // The next file in the same order for something else begun at `tick`:
  // "0008-02m06.000s-recording.webp" for (tick, "recording", ".webp").
  std::filesystem::path reserve(std::uint64_t tick, const std::string& name, const std::string& extension);
  const std::vector<Shot>& shots() const { return shots_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::size_t failures() const { return failures_; }
  // The first file that could not be saved, when any.
  const std::optional<std::filesystem::path>& first_failure() const { return first_failure_; }

  // contact-sheet.png from the saved files; its path, or nothing.
  std::optional<std::filesystem::path> write_contact_sheet() const;

  // Muted, a shot is counted and named as it would be, but not written: a
  // run going again over what it has written (rewind). Unmuted, the numbers
  // go on from the highest any copy of this process has written.
  void set_muted(bool muted);
  // The highest number written is kept where every later fork of this
  // process sees it.
  void share_numbers_with_copies();

 private:
  std::filesystem::path folder_;
  Saver saver_;
  std::filesystem::path numbered(std::uint64_t tick, const std::string& name, const std::string& extension) const;

  std::vector<Shot> shots_;
  void note_numbered();

  std::size_t numbered_ = 0;  // files named so far, shots and others
  bool muted_ = false;
  std::size_t* highest_ = nullptr;  // shared with the copies, when asked
  std::size_t failures_ = 0;
  std::optional<std::filesystem::path> first_failure_;
};

}  // namespace qmphone
