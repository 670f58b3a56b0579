// A lossless animated WebP made of RGB565 frames that start at ticks of the
// phone's clock. Each frame's time is the millisecond of its tick, counted
// from the stretch's first tick, so durations are differences of those and
// the total is exactly the stretch's length however many frames it has.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct WebPAnimEncoder;

namespace qmphone {

// A frame's timestamp is an int of milliseconds: about 24 days.
inline constexpr std::uint64_t kLongestRecordingMs = 0x7FFFFFFF;

class WebpAnimation {
 public:
  WebpAnimation(int width, int height, std::uint64_t start_tick);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // The picture shown from `tick` on (ticks never go back, and a frame at
  // the tick of the one before replaces it). False, with the reason kept
  // for finish(), when the encoder refuses it; later frames are ignored.
  bool add(std::uint64_t tick, std::span<const std::uint16_t> rgb565);
  std::size_t frames() const { return frames_; }
  // The stretch went on past kLongestRecordingMs: the file ends there.
  bool cut() const { return cut_; }
  // The file, for the stretch up to `end_tick`; or the reason it has none.
  std::variant<std::vector<std::uint8_t>, std::string> finish(std::uint64_t end_tick);

 private:
  std::optional<int> millisecond_of(std::uint64_t tick) const;
  // Gives the encoder the held-back frame, which lasts until `until_ms`.
  bool encode_pending(int until_ms);

  int width_, height_;
  std::uint64_t start_tick_;
  WebPAnimEncoder* encoder_ = nullptr;
  // The encoder needs each frame's start only; the last one is held back,
  // so that another picture at the same tick can replace it.
  std::vector<std::uint8_t> pending_rgb_;
  std::optional<std::uint64_t> pending_tick_;
  std::size_t frames_ = 0;
  std::optional<std::string> failed_;
  bool cut_ = false;
};

}  // namespace qmphone
