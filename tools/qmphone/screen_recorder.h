// Records the phone's screen as lossless animated WebP files. A frame is a
// change of the screen's pixels at a tick, whoever drew it: the phone's own
// windows, or a program drawing on the idle screen. The picture of a tick
// is final once the clock moves on, so the recorder looks at the screen
// whenever the clock moves and dates what it sees to the tick before.
//
// A recording covers the ticks from its start up to, not including, its
// stop: what is drawn at the stop's own tick is not part of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace phone {
class Phone;
}

namespace qmphone {

class WebpAnimation;

// Who records; each has at most one recording under way, and they may
// overlap.
enum class Stretch { kRun, kScript, kPage };

struct Recording {
  std::vector<std::uint8_t> webp;
  std::size_t frames = 0;
  std::uint64_t start_tick = 0;
  std::uint64_t end_tick = 0;
  bool cut = false;  // longer than a WebP can time (24 days): it ends there
};

// A stretch being recorded.
struct RecordingUnderWay {
  std::unique_ptr<WebpAnimation> animation;
  std::vector<std::uint16_t> last;  // the last frame's pixels
  bool any = false;
  std::uint64_t start_tick = 0;
};

class ScreenRecorder {
 public:
  // Watches the clock of `phone`, which it must outlive.
  explicit ScreenRecorder(phone::Phone& phone);
  ~ScreenRecorder();
  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;

  bool recording(Stretch s) const;
  // Starts at the phone's tick now; false when `s` is already recording.
  bool start(Stretch s);
  // Ends at the phone's tick now: the file, or why there is none (also
  // when `s` was not recording).
  std::variant<Recording, std::string> stop(Stretch s);

 private:
  using Open = RecordingUnderWay;
  void on_tick_end(std::uint64_t tick);
  void capture(Open& o, std::uint64_t tick, const std::vector<std::uint16_t>& pixels);

  phone::Phone& phone_;
  std::array<std::optional<Open>, 3> open_;
};

}  // namespace qmphone
