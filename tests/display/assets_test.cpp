// The pictures and the sound that the build draws for the agent's folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "phone/lib/display/png_io.h"

namespace phone::display {
namespace {

#ifdef QM_ASSET_DIR
// Without QM_ASSET_DIR the whole body drops out and one disabled test at the bottom takes its
// place.
const std::filesystem::path kAssets = QM_ASSET_DIR;

struct PictureCase {
  const char* file;
  // Expected width and height alike, since the pictures are square.
  int side;
};

constexpr PictureCase kPictures[] = {
    {"img/caption.png", 16},  {"img/page.png", 22},   {"img/friends.png", 22},
    {"img/messages.png", 22}, {"img/events.png", 22}, {"img/photos.png", 22},
    {"img/videos.png", 22},   {"img/groups.png", 22}, {"img/popup.png", 18},
};

TEST(AssetsTest, PicturesLoadBackDistinctAndPartlyTransparent) {
  std::set<std::vector<std::uint8_t>> seen;
  for (const PictureCase& c : kPictures) {
    const auto image = load_png(kAssets / c.file);
    ASSERT_TRUE(image) << c.file;
    EXPECT_EQ(image->width, c.side) << c.file;
    EXPECT_EQ(image->height, c.side) << c.file;
    std::size_t opaque = 0;
    for (const ImagePixel& p : image->pixels) opaque += p.a == 255;
    // At least a fifth must be fully opaque: 22 x 22 is 484 pixels, 484 / 5 is 96, so 97 are
    // needed.
    EXPECT_GT(opaque, image->pixels.size() / 5) << c.file << " is nearly empty";
    // Flattened to bytes because std::set needs an ordering, which byte vectors have. The copy
    // takes four bytes per pixel.
    std::vector<std::uint8_t> bytes(image->pixels.size() * 4);
    std::memcpy(bytes.data(), image->pixels.data(), bytes.size());
    EXPECT_TRUE(seen.insert(bytes).second) << c.file << " repeats another picture";
  }
  // Menu icons leave their corners see-through so the menu's colours show.
  const auto bell = load_png(kAssets / "img/popup.png");
  // Stops here on a failed load, before the empty result is dereferenced.
  ASSERT_TRUE(bell);
  EXPECT_EQ(bell->at(0, 0).a, 0);
}

// Bytes 40 1F 00 00 (hex) give 8000. The top byte is widened to unsigned first, as shifting it by
// 24 could overflow an int. The caller makes sure that at + 3 is inside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(AssetsTest, MessageSoundIsShortMonoPcmWave) {
  std::ifstream in(kAssets / "Sounds/message.wav", std::ios::binary);
  const std::vector<std::uint8_t> wav{std::istreambuf_iterator<char>(in), {}};
  // The fixed offsets below read up to byte 43, so a shorter or missing file has to stop the test
  // here.
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size leaves out its own four bytes and the tag before it.
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(le16(wav, 20), 1) << "PCM";
  EXPECT_EQ(le16(wav, 22), 1) << "mono";
  EXPECT_EQ(le32(wav, 24), 8000u);
  // Bytes per second: 8000 samples of 2 bytes.
  EXPECT_EQ(le32(wav, 28), 16000u);
  EXPECT_EQ(le16(wav, 32), 2);
  EXPECT_EQ(le16(wav, 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  const std::uint32_t data = le32(wav, 40);
  EXPECT_EQ(data, wav.size() - 44);
  // Two bytes per sample, so 4800 bytes last 0.3 s and 8000 bytes 0.5 s.
  const double seconds = data / 2 / 8000.0;
  EXPECT_GE(seconds, 0.3);
  EXPECT_LE(seconds, 0.5);
  // Audible, but not clipped.
  int peak = 0;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
    // The cast brings the sign back: 0xFFFF counts as -1, a peak of 1, not 65535.
    peak = std::max(peak, std::abs(static_cast<std::int16_t>(le16(wav, i))));
  }
  EXPECT_GT(peak, 8000);
  EXPECT_LT(peak, 32767);
}
#else
TEST(AssetsTest, DISABLED_NeedsTheAssetsTarget) {}
#endif

}  // namespace
}  // namespace phone::display
