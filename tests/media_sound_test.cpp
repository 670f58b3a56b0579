// The sound player: SoundCheck and PlaySoundFile as the agent calls them.
// A readable PCM WAV is noted with its duration and volume; anything else
// is refused with a line in the log, never a crash.
#include <gmock/gmock.h>

#include <cstring>

#include "phone/devices/media/wav_header.h"
#include "tests/media_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace qmtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites four bytes in place, least significant first, as RIFF files store numbers: put32(b,
// 40, 0xFFFFFFF0u) writes F0 FF FF FF at 40 to 43. The vector never grows, so at + 4 must not
// exceed b.size().
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// ---- the header reader on its own

struct HeaderCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  Bytes (*make)();
  const char* error;  // nullptr: accepted
};

Bytes tone() { return wav_file(8000, 1, 16, 4000); }  // 0.5 s

// Rows that start from tone() change its 44-byte header by offset: 4 RIFF size, 12 first chunk's
// tag, 16 its size, 20 format code, 22 channels, 28 byte rate, 34 bits, 36 data tag, 40 data size.
// Error texts are matched as substrings.
const HeaderCase kHeaderCases[] = {
    {"plain", [] { return tone(); }, nullptr},
    {"chunk_of_odd_length_before_data",
     [] {
       Bytes b = tone();
       Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // padded to even
       // Offset 36 is where the data chunk starts, so the new chunk lands between format and data.
       // Its size field says 3 but it occupies 8 + 4 bytes; a reader that skipped only 3 would
       // look for the next tag one byte early.
       b.insert(b.begin() + 36, list.begin(), list.end());
       // The RIFF size leaves out the tag and the size field itself: 8044 + 12 bytes of file give
       // 8048.
       put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
       return b;
     },
     nullptr},
    {"empty_file", [] { return Bytes{}; }, "too short"},
    {"text", [] { Bytes b(200, 'x'); return b; }, "not a RIFF/WAVE file"},
    {"riff_of_another_kind", [] { Bytes b = tone(); std::memcpy(&b[8], "AVI ", 4); return b; }, "not a RIFF/WAVE"},
    {"cut_in_the_samples", [] { Bytes b = tone(); b.resize(1000); return b; }, "truncated"},
    {"cut_in_the_header", [] { Bytes b = tone(); b.resize(30); return b; }, "truncated"},
    {"data_longer_than_riff",
     [] { Bytes b = tone(); put32(b, 40, 0xFFFFFFF0u); return b; }, "runs past the end"},
    {"not_pcm", [] { Bytes b = tone(); put16(b, 20, 3); return b; }, "not PCM"},
    {"short_format_chunk", [] { Bytes b = tone(); put32(b, 16, 8); return b; }, "format chunk is too short"},
    {"no_channels", [] { Bytes b = tone(); put16(b, 22, 0); return b; }, "0 channels"},
    {"odd_bits", [] { Bytes b = tone(); put16(b, 34, 12); return b; }, "12 bits"},
    {"wrong_byte_rate", [] { Bytes b = tone(); put32(b, 28, 1); return b; }, "byte rate"},
    {"data_before_format",
     [] {
       Bytes b = tone();
       // Renames the format chunk, so the reader meets 16 bytes of data before it has read any
       // format.
       std::memcpy(&b[12], "data", 4);
       put32(b, 16, 16);
       return b;
     },
     "before the format chunk"},
    {"no_data_chunk", [] { Bytes b = tone(); b.resize(36); put32(b, 4, 28); return b; }, "no data chunk"},
    {"endless_chunks",
     [] {
       Bytes b(12);
       std::memcpy(&b[0], "RIFF", 4);
       std::memcpy(&b[8], "WAVE", 4);
       // Each chunk is well formed with length 0, so nothing runs past the end: 12 + 100 * 8 = 812
       // bytes, RIFF size 804. The reader must stop at its limit on chunks, not report a missing
       // data chunk.
       for (int i = 0; i < 100; ++i) b.insert(b.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
       put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
       return b;
     },
     "too many chunks"},
};

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, AcceptsOnlyWholePcmFiles) {
  Bytes file = GetParam().make();
  auto check = phone::media::read_wav_header(file);
  if (!GetParam().error) {
    // Has to stop the test on refusal, because the lines below dereference format.
    ASSERT_TRUE(check.format) << check.error;
    // An accepted row must keep tone()'s samples: 8000 bytes at 16000 bytes a second are 500 ms.
    EXPECT_EQ(check.format->duration_ms(), 500u);
    EXPECT_EQ(check.format->data_bytes, 8000u);
    // Both accepted files end with their samples: 44 + 8000 = 8044 for the plain one, 56 + 8000 =
    // 8056 with the extra chunk.
    EXPECT_EQ(check.format->data_offset + check.format->data_bytes, file.size());
  } else {
    EXPECT_FALSE(check.format);
    EXPECT_THAT(check.error, HasSubstr(GetParam().error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WavHeader, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the services, called by a program

class MediaSound : public MediaProbeTest {};

TEST_F(MediaSound, ValidWavIsNotedWithItsDurationAndVolume) {
  // 33075 stereo samples at 22050 Hz last 1.5 s. The file is stored under Zbin and played from
  // ZBin, so the lookup must ignore case while the note and the log keep the caller's spelling.
  put_file("0:\\Zbin\\Звуки\\message.wav", wav_file(22050, 2, 16, 22050 * 3 / 2));
  // No file named x was put on a drive, yet the check must pass: it does not depend on the file
  // being there.
  EXPECT_EQ(call(probe_, "probe_sound_check", {guest_text("x"), 3}), 0);
  EXPECT_EQ(play("0:\\ZBin\\Звуки\\", "message.wav", 3), 0);

  ASSERT_EQ(media().played().size(), 1u);
  const auto& s = media().played()[0];
  EXPECT_EQ(s.path, phone::utf8_to_cp1251("0:\\ZBin\\Звуки\\message.wav"));
  EXPECT_EQ(s.duration_ms(), 1500u);
  EXPECT_EQ(s.volume, 3u);
  EXPECT_EQ(s.flags, 0xC);
  EXPECT_EQ(s.kind, 0x167);
  EXPECT_THAT(events("sound"), ElementsAre(HasSubstr("\"0:\\ZBin\\Звуки\\message.wav\" playing, 1.500 s "
                                                     "(16-bit stereo 22050 Hz) at volume 3")));
  // Playing does not wait for the sound, and the probe freed its strings.
  EXPECT_EQ(phone().now(), 0u);
  EXPECT_EQ(phone().heap().live_blocks(probe_.id), 0u);
  EXPECT_TRUE(fault_texts().empty());
}

TEST_F(MediaSound, FolderWithoutBackslashIsJoinedWithOne) {
  // 800 one-byte samples at 8000 Hz give the 100 ms expected below.
  put_file("0:\\Sounds\\a.wav", wav_file(8000, 1, 8, 800));
  EXPECT_EQ(play("0:\\Sounds", "a.wav", 1), 0);
  ASSERT_EQ(media().played().size(), 1u);
  EXPECT_EQ(media().played()[0].path, "0:\\Sounds\\a.wav");
  EXPECT_EQ(media().played()[0].duration_ms(), 100u);
}

struct BadFile {
  // Also selects what the test puts on the drive: truncated, text and folder have a branch each;
  // missing matches none, so nothing is created.
  const char* name;
  // Read only for the text case; truncated and folder make their own entry although this is empty.
  const char* file;      // what lies at 0:\Sounds\bad.wav, "" for nothing
  const char* why;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class MediaSoundRefused : public MediaProbeTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(MediaSoundRefused, FileIsRefusedWithALogLine) {
  const std::string kind = GetParam().name;
  if (kind == "truncated") {
    Bytes b = wav_file(8000, 1, 16, 4000);
    // Keeps 4022 of 8044 bytes: the header is whole and still announces 8000 bytes of samples.
    b.resize(b.size() / 2);
    put_file("0:\\Sounds\\bad.wav", b);
  } else if (kind == "text") {
    std::string t = GetParam().file;
    put_file("0:\\Sounds\\bad.wav", Bytes(t.begin(), t.end()));
  } else if (kind == "folder") {
    ASSERT_TRUE(phone().drives().make_dirs("0:\\Sounds\\bad.wav"));
  }
  EXPECT_NE(play("0:\\Sounds\\", "bad.wav", 2), 0);
  EXPECT_THAT(media().played(), IsEmpty());
  EXPECT_THAT(events("sound"), ElementsAre(HasSubstr("\"0:\\Sounds\\bad.wav\" not played: " + std::string(GetParam().why))));
  EXPECT_TRUE(fault_texts().empty());
  EXPECT_EQ(phone().heap().live_blocks(probe_.id), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaSoundRefused,
                         ::testing::Values(BadFile{"missing", "", "there is no such file"},
                                           BadFile{"truncated", "", "it is truncated"},
                                           BadFile{"text", "RIFF? no, just some words", "it is not a RIFF/WAVE file"},
                                           BadFile{"folder", "", "it is a folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaSound, MissingDriveIsAMissingFile) {
  put_file("4:\\Sounds\\a.wav", wav_file(8000, 1, 8, 800));
  // The drive has to be present while the file is written, so it is taken away only now.
  phone().drives().set_present(4, false);
  EXPECT_NE(play("4:\\Sounds\\", "a.wav", 1), 0);
  EXPECT_THAT(events("sound"), ElementsAre(HasSubstr("there is no such file")));
}

TEST_F(MediaSound, SilentModeForbidsSound) {
  put_file("0:\\Sounds\\a.wav", wav_file(8000, 1, 8, 800));
  media().set_silent(true);
  EXPECT_NE(call(probe_, "probe_sound_check", {guest_text("0:\\Sounds\\a.wav"), 3}), 0);
  // A program that plays regardless is refused too.
  EXPECT_NE(play("0:\\Sounds\\", "a.wav", 3), 0);
  EXPECT_THAT(media().played(), IsEmpty());
  // One line for both refusals above: the check and the play do not each write one.
  EXPECT_THAT(events("sound"), ElementsAre(HasSubstr("silent mode")));

  media().set_silent(false);
  EXPECT_EQ(call(probe_, "probe_sound_check", {guest_text("0:\\Sounds\\a.wav"), 3}), 0);
  EXPECT_EQ(play("0:\\Sounds\\", "a.wav", 3), 0);
}

TEST_F(MediaSound, BadArgumentsAreRefused) {
  put_file("0:\\Sounds\\a.wav", wav_file(8000, 1, 8, 800));
  EXPECT_NE(call(probe_, "probe_play_without_options", {guest_text("0:\\Sounds\\"), guest_text("a.wav")}), 0);
  EXPECT_NE(play("0:\\Sounds\\", "", 3), 0);
  // One line for each refused call, in call order.
  EXPECT_THAT(events("sound"), ElementsAre(HasSubstr("no sound options"), HasSubstr("names no file")));
  EXPECT_THAT(media().played(), IsEmpty());
}

TEST_F(MediaSound, ProjectSoundAssetIsAReadableWav) {
  fs::path asset = fs::path(QM_IMAGE_DIR).parent_path() / "assets" / "Sounds" / "message.wav";
  if (!fs::exists(asset)) GTEST_SKIP() << "assets not built: " << asset;
  // Directory 4 under root_ backs drive 4:, so the asset can be copied there on the host without
  // going through put_file.
  fs::create_directories(root_ / "4" / "ZBin" / "Quillmora" / "Sounds");
  fs::copy_file(asset, root_ / "4" / "ZBin" / "Quillmora" / "Sounds" / "message.wav");
  EXPECT_EQ(play("4:\\ZBin\\Quillmora\\Sounds\\", "message.wav", 4), 0);
  ASSERT_EQ(media().played().size(), 1u);
  EXPECT_GT(media().played()[0].duration_ms(), 0u);
}

}  // namespace
}  // namespace qmtest
