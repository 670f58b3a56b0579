// Reads an animated WebP back with libwebp's animation decoder: each
// picture as RGB and when it starts and ends, in milliseconds. A picture
// shown longer than one WebP frame can last (24 bits of milliseconds), or
// alone, comes as several frames in a row; here they are one.
#pragma once

#include <webp/demux.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "phone/lib/display/blend.h"

namespace qmtest {

struct WebpFrame {
  int start_ms = 0;
  int end_ms = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
};

struct WebpMovie {
  int width = 0, height = 0;
  std::vector<WebpFrame> frames;
};

// Nothing when libwebp cannot read it.
inline std::optional<WebpMovie> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  options.color_mode = MODE_RGBA;
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return std::nullopt;
  WebPAnimInfo info;
  WebpMovie movie;
  if (WebPAnimDecoderGetInfo(decoder, &info)) {
    movie.width = static_cast<int>(info.canvas_width);
    movie.height = static_cast<int>(info.canvas_height);
    int before = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
      std::uint8_t* rgba = nullptr;
      int end = 0;  // the decoder's timestamp is when the frame ends
      if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) break;
      WebpFrame f{before, end, {}};
      const std::size_t n = static_cast<std::size_t>(movie.width) * static_cast<std::size_t>(movie.height);
      f.rgb.reserve(n * 3);
      for (std::size_t i = 0; i < n; ++i) f.rgb.insert(f.rgb.end(), rgba + 4 * i, rgba + 4 * i + 3);
      if (!movie.frames.empty() && movie.frames.back().rgb == f.rgb) movie.frames.back().end_ms = end;
      else movie.frames.push_back(std::move(f));
      before = end;
    }
  }
  WebPAnimDecoderDelete(decoder);
  return movie;
}

// The screen's pixels as the recording should show them.
inline std::vector<std::uint8_t> rgb_of(std::span<const std::uint16_t> rgb565) {
  std::vector<std::uint8_t> out;
  out.reserve(rgb565.size() * 3);
  for (auto p : rgb565) {
    const auto c = phone::display::rgb8_from_rgb565(p);
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  return out;
}

}  // namespace qmtest
