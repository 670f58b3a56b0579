// Truncated, oversize and random files: every operation gives a result,
// none reads out of bounds (run under AddressSanitizer).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "phone/lib/bcfg/check.h"
#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/bcfg/value_text.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

using namespace phone::bcfg;
using Bytes = std::vector<std::uint8_t>;

Bytes defaults() {
  auto d = config_default_bytes();
  return Bytes(d.begin(), d.end());
}

// A value of the kind the record holds, so that edits get past parsing.
const char* plausible(std::uint32_t type) {
  switch (type) {
    case kTypeFolder: return "0:\\x\\";
    case kTypeText: case kTypePassword: return "abcd";
    case kTypeSelect: return "Да";
    case kTypePosition: return "1,1";
    case kTypeColor: return "1,2,3,4";
    default: return "1";
  }
}

// Everything a tool or the settings editor would do with a file; returns
// what check() found.
std::vector<Problem> exercise(const Bytes& bytes, bool edit = true) {
  auto problems = check(bytes, {kAgentBlockSize});
  auto parsed = SettingsFile::parse(bytes);
  if (!parsed) {
    EXPECT_FALSE(problems.empty());
    return problems;
  }
  SettingsFile file = std::move(*parsed);
  for (const auto& r : file.records()) {
    auto value = file.value_of(r);
    format_value(r, value);
    item_texts(r, value);
    auto path = r.path();
    file.get(path);
    if (!edit) continue;
    file.set(path, plausible(r.type));
    file.set(path, "");
  }
  file.find("Инфо на Idle/Положение#3");
  return problems;
}

TEST(MalformedInput, Truncations) {
  // Every cut through the first records (headers, a long text value), and
  // cuts on and around every record boundary further on.
  Bytes full = defaults();
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < 0x260; ++n) cuts.push_back(n);
  auto file = *SettingsFile::parse(full);
  for (const auto& r : file.records()) {
    for (std::size_t n : {r.offset, r.offset + 1, r.offset + 4, r.offset + 36, r.offset + 43, r.value_offset + 1,
                          r.value_offset + r.value_size - 1}) {
      if (n < full.size()) cuts.push_back(n);
    }
  }
  for (std::size_t n : cuts) {
    Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(exercise(cut, n % 97 == 0).empty()) << n;
  }
}

TEST(MalformedInput, OversizeFiles) {
  for (std::size_t extra : {1u, 43u, 44u, 48u, 4096u}) {
    for (std::uint8_t fill : {0x00, 0x03, 0x09, 0xFF}) {
      Bytes b = defaults();
      b.resize(b.size() + extra, fill);
      EXPECT_FALSE(exercise(b).empty());
    }
  }
}

TEST(MalformedInput, RandomBytesAndMutatedBlocks) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    // Pure noise, with types drawn from the valid ones often enough to
    // get past the first header.
    Bytes noise(std::uniform_int_distribution<std::size_t>(0, 4000)(rng));
    for (auto& b : noise) b = static_cast<std::uint8_t>(byte(rng));
    for (std::size_t at = 0; at + 4 <= noise.size(); at += 44) {
      noise[at] = static_cast<std::uint8_t>(2 + byte(rng) % 8);
      noise[at + 1] = noise[at + 2] = noise[at + 3] = 0;
    }
    exercise(noise);

    // The default block with a few bytes changed: mostly parses, so the
    // value paths see hostile labels, limits and texts.
    Bytes mutated = defaults();
    for (int k = 0; k < 1 + round % 8; ++k) {
      mutated[std::uniform_int_distribution<std::size_t>(0, mutated.size() - 1)(rng)] = static_cast<std::uint8_t>(byte(rng));
    }
    exercise(mutated);
  }
}

TEST(MalformedInput, UnterminatedFieldsStayInBounds) {
  Bytes b = defaults();
  std::fill(b.begin() + 4, b.begin() + 36, 'L');          // label of record 1
  std::fill(b.begin() + 0x2C, b.begin() + 0xAC, 'x');     // its text value
  std::fill(b.begin() + 0x290, b.begin() + 0x2D0, 'i');   // both items of record 6
  auto file = *SettingsFile::parse(b);
  EXPECT_EQ(file.records()[0].label, std::string(32, 'L'));
  EXPECT_EQ(*file.get(std::string(32, 'L')), std::string(128, 'x'));
  const Record& vibra = file.records()[5];
  EXPECT_EQ(item_texts(vibra, file.value_of(vibra)), (std::vector<std::string>{std::string(32, 'i'), std::string(32, 'i')}));
}

}  // namespace
