// A phone running the media probe, and WAV files made on the spot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phone/lib/text/cp1251.h"
#include "phone/devices/media/media.h"
#include "phone/lib/vfs/drives.h"
#include "tests/phone_fixture.h"

namespace qmtest {

// A PCM WAVE file: the 44-byte header and `samples` zero samples.
inline std::vector<std::uint8_t> wav_file(std::uint32_t sample_rate, std::uint16_t channels, std::uint16_t bits,
                                          std::uint32_t samples) {
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  const std::uint32_t data = samples * block;
  std::vector<std::uint8_t> out;
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  auto u16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  tag("RIFF");
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(sample_rate);
  u32(sample_rate * block);
  u16(block);
  u16(bits);
  tag("data");
  u32(data);
  out.resize(out.size() + data, 0);
  return out;
}

class MediaProbeTest : public PhoneTest {
 protected:
  MediaProbeTest() : probe_(start("media_probe")) {}

  phone::Media& media() { return phone().media(); }

  // Puts a file on a drive; the path is UTF-8 and becomes Windows-1251.
  void put_file(const std::string& path_utf8, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(phone().drives().write_file(phone::utf8_to_cp1251(path_utf8), bytes));
  }

  std::int32_t play(const std::string& folder_utf8, const std::string& name_utf8, int volume) {
    return call(probe_, "probe_play",
                {guest_text(phone::utf8_to_cp1251(folder_utf8)), guest_text(phone::utf8_to_cp1251(name_utf8)),
                 static_cast<std::uint32_t>(volume)});
  }

  std::vector<std::string> events(std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& e : phone().log().events_of(kind)) out.push_back(e.text);
    return out;
  }

  phone::Program& probe_;
};

}  // namespace qmtest
