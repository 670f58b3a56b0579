#include "tools/qmphone/webp_animation.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "phone/lib/display/blend.h"
#include "platform/ticks.h"

namespace qmphone {

namespace {

// Screens are mostly flat colour that changes in small boxes: the fastest
// lossless effort already finds the changed box and packs it well.
constexpr int kLosslessLevel = 1;
// A frame's duration has 24 bits. The encoder splits a longer one itself
// when the same picture comes again, so a long frame is given again at
// steps of the longest duration.
constexpr int kRepeatMs = (1 << 24) - 1;

// One frame makes the encoder write a still picture, which has no
// duration, and a container of one frame as big as the picture is made a
// still as well. So the picture is given its time in two frames: all of it
// for the first half, and one unchanged pixel of it for the rest.
std::optional<std::vector<std::uint8_t>> as_animation(const WebPData& still, int width, int height,
                                                      const std::uint8_t* first_pixel_rgb, int duration_ms) {
  WebPMux* from = WebPMuxCreate(&still, 0);
  WebPMux* to = WebPMuxNew();
  WebPMuxFrameInfo image;
  std::uint8_t* pixel = nullptr;
  const std::size_t pixel_size = WebPEncodeLosslessRGB(first_pixel_rgb, 1, 1, 3, &pixel);
  bool ok = from && to && pixel_size > 0 && WebPMuxGetFrame(from, 1, &image) == WEBP_MUX_OK;
  WebPData out;
  WebPDataInit(&out);
  if (ok) {
    WebPMuxFrameInfo whole = image;
    whole.id = WEBP_CHUNK_ANMF;
    whole.x_offset = whole.y_offset = 0;
    whole.duration = duration_ms - duration_ms / 2;
    whole.dispose_method = WEBP_MUX_DISPOSE_NONE;
    whole.blend_method = WEBP_MUX_NO_BLEND;
    WebPMuxFrameInfo rest = whole;
    rest.bitstream = WebPData{pixel, pixel_size};
    rest.duration = duration_ms / 2;
    WebPMuxAnimParams params{0xFFFFFFFFu, 0};  // white behind, loop for ever
    ok = WebPMuxPushFrame(to, &whole, 1) == WEBP_MUX_OK && WebPMuxPushFrame(to, &rest, 1) == WEBP_MUX_OK &&
         WebPMuxSetCanvasSize(to, width, height) == WEBP_MUX_OK &&
         WebPMuxSetAnimationParams(to, &params) == WEBP_MUX_OK && WebPMuxAssemble(to, &out) == WEBP_MUX_OK;
    WebPDataClear(&image.bitstream);
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  if (ok) bytes.emplace(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPFree(pixel);
  if (to) WebPMuxDelete(to);
  if (from) WebPMuxDelete(from);
  return bytes;
}

}  // namespace

WebpAnimation::WebpAnimation(int width, int height, std::uint64_t start_tick)
    : width_(width), height_(height), start_tick_(start_tick) {
  WebPAnimEncoderOptions options;
  if (width_ <= 0 || height_ <= 0 || !WebPAnimEncoderOptionsInit(&options)) {
    failed_ = "the WebP encoder cannot be set up";
    return;
  }
  // Lossless frames only, and every frame kept as it was given.
  options.allow_mixed = 0;
  options.minimize_size = 0;
  encoder_ = WebPAnimEncoderNew(width_, height_, &options);
  if (!encoder_) failed_ = "the WebP encoder cannot be set up";
}

WebpAnimation::~WebpAnimation() {
  if (encoder_) WebPAnimEncoderDelete(encoder_);
}

std::optional<int> WebpAnimation::millisecond_of(std::uint64_t tick) const {
  if (tick < start_tick_) return std::nullopt;
  // From the millisecond of each tick, as the timeline prints them, so a
  // frame lasts exactly as long as the timeline says.
  const std::uint64_t ms = ticks::to_milliseconds(tick) - ticks::to_milliseconds(start_tick_);
  if (ms > kLongestRecordingMs) return std::nullopt;
  return static_cast<int>(ms);
}

bool WebpAnimation::add(std::uint64_t tick, std::span<const std::uint16_t> rgb565) {
  if (failed_) return false;
  const auto count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  if (rgb565.size() != count) {
    failed_ = "a frame of the wrong size";
    return false;
  }
  if (tick < start_tick_ || (pending_tick_ && tick < *pending_tick_)) {
    failed_ = tick < start_tick_ ? "a frame before the recording's start" : "a frame before the one already taken";
    return false;
  }
  const auto ms = millisecond_of(tick);
  if (!ms) {
    // Past what a WebP can time: the recording ends there, with what it has.
    cut_ = true;
    return true;
  }
  if (pending_tick_ && tick != *pending_tick_ && !encode_pending(*ms)) return false;
  pending_rgb_.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // The same colours as the screenshots' PNG files.
    const auto c = phone::display::rgb8_from_rgb565(rgb565[i]);
    pending_rgb_[3 * i] = c.r;
    pending_rgb_[3 * i + 1] = c.g;
    pending_rgb_[3 * i + 2] = c.b;
  }
  if (!pending_tick_ || tick != *pending_tick_) ++frames_;
  pending_tick_ = tick;
  return true;
}

bool WebpAnimation::encode_pending(int until_ms) {
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kLosslessLevel) || !WebPPictureInit(&picture)) {
    failed_ = "the WebP encoder cannot be set up";
    return false;
  }
  // exact: the encoder may not touch the colour of any pixel.
  config.exact = 1;
  picture.use_argb = 1;
  picture.width = width_;
  picture.height = height_;
  bool ok = WebPPictureImportRGB(&picture, pending_rgb_.data(), width_ * 3) != 0;
  for (int at = *millisecond_of(*pending_tick_); ok; at += kRepeatMs) {
    ok = WebPAnimEncoderAdd(encoder_, &picture, at, &config) != 0;
    if (until_ms - at <= kRepeatMs) break;
  }
  WebPPictureFree(&picture);
  if (!ok) failed_ = std::string("the WebP encoder refused a frame: ") + WebPAnimEncoderGetError(encoder_);
  return ok;
}

std::variant<std::vector<std::uint8_t>, std::string> WebpAnimation::finish(std::uint64_t end_tick) {
  using Result = std::variant<std::vector<std::uint8_t>, std::string>;
  if (failed_) return Result(std::in_place_index<1>, *failed_);
  if (!pending_tick_) return Result(std::in_place_index<1>, "no frame was recorded");
  if (end_tick < *pending_tick_) return Result(std::in_place_index<1>, "the recording ends before its last frame");
  auto end = millisecond_of(end_tick);
  if (!end) {
    cut_ = true;
    end = static_cast<int>(kLongestRecordingMs);
  }
  if (!encode_pending(*end)) return Result(std::in_place_index<1>, *failed_);
  WebPData data;
  WebPDataInit(&data);
  // The end's timestamp gives the last frame its duration.
  if (!WebPAnimEncoderAdd(encoder_, nullptr, *end, nullptr) || !WebPAnimEncoderAssemble(encoder_, &data)) {
    WebPDataClear(&data);
    return Result(std::in_place_index<1>, std::string("the WebP encoder failed: ") + WebPAnimEncoderGetError(encoder_));
  }
  WebPBitstreamFeatures features;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (WebPGetFeatures(data.bytes, data.size, &features) == VP8_STATUS_OK && !features.has_animation)
    bytes = as_animation(data, width_, height_, pending_rgb_.data(), *end);
  else
    bytes.emplace(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  if (!bytes) return Result(std::in_place_index<1>, "the WebP container of one frame could not be made");
  return std::move(*bytes);
}

}  // namespace qmphone
