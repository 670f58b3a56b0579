// The phone's readers of sounds and pictures: the first byte picks one, the
// rest is the file.
#include <cstdint>
#include <span>

#include "phone/lib/display/png_io.h"
#include "phone/devices/media/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> file(data + 1, size - 1);
  if (data[0] & 1) {
    auto img = phone::display::decode_png(file);
    (void)img;
  } else {
    auto wav = phone::media::read_wav_header(file);
    (void)wav;
  }
  return 0;
}
