// A phone root in a fresh temporary folder for each test, with a sibling
// folder "outside" that no guest path may reach.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phone/lib/text/cp1251.h"
#include "phone/lib/vfs/drives.h"
#include "phone/lib/vfs/file_table.h"
#include "platform/phone_constants.h"

namespace phone::vfs::testing {

namespace fs = std::filesystem;

inline fs::path fresh_temp_folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "qm_vfs_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}());
  if (info != nullptr) name += std::string("_") + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  fs::path base = fs::temp_directory_path() / name;
  fs::create_directories(base);
  return base;
}

// Guest paths in the tests are written in UTF-8 and converted here.
inline std::string guest(std::string_view utf8) { return utf8_to_cp1251(utf8); }

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline void write_host_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_host_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VfsTest : public ::testing::Test {
 protected:
  ~VfsTest() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Reads everything from an open handle.
  std::string read_all(int fd) {
    std::string out;
    std::vector<std::uint8_t> chunk(512);
    for (int n; (n = files_.read(fd, chunk)) > 0;) out.append(chunk.begin(), chunk.begin() + n);
    return out;
  }

  fs::path base_ = fresh_temp_folder();
  fs::path root_ = base_ / "root";
  fs::path outside_ = base_ / "outside";
  Drives drives_{root_};
  FileTable files_{drives_};
};

// The flag and mode pairs that the programs pass.
inline constexpr std::uint32_t kReadFlags = kOpenBinary;                                   // 0x8000
inline constexpr std::uint32_t kReadMode = kModeRead;                                      // 0x80
inline constexpr std::uint32_t kRewriteFlags = kOpenReadWrite | kOpenCreate | kOpenTruncate;  // 0x302
inline constexpr std::uint32_t kRewriteMode = kModeRead | kModeWrite;                      // 0x180
inline constexpr int kOwner = 7;

}  // namespace phone::vfs::testing
