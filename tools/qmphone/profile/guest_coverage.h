// The coverage's engine hook: each instruction of program code the CPU
// runs is counted at its offset in the image that holds it. An ARM
// instruction whose condition fails is passed over, not run, so the
// statement it stands for is not covered; a conditional branch is run
// either way. The hook exists only while a coverage does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/qmphone/profile/image_library.h"

struct uc_struct;

namespace phone {
class Phone;
struct Program;
}

namespace qmphone {

// One image's instructions run, as the lcov writer takes them.
struct CoveredImage {
  std::string program;
  std::filesystem::path image;
  std::shared_ptr<const ImageDebugInfo> info;  // nullptr when unreadable
  std::string error;                           // why, then
  std::map<std::uint32_t, std::uint64_t> runs;  // offset: times run
};

class GuestCoverage {
 public:
  GuestCoverage(phone::Phone& phone, ImageLibrary& images);
  ~GuestCoverage();
  GuestCoverage(const GuestCoverage&) = delete;
  GuestCoverage& operator=(const GuestCoverage&) = delete;

  // Every image that ran code, in the order they first did.
  std::vector<CoveredImage> images() const;

 private:
  static void on_code(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);
  void instruction(std::uint32_t addr, std::uint32_t size);
  bool runs(std::uint32_t addr, std::uint32_t size);
  int image_of(const phone::Program& p);

  phone::Phone& phone_;
  ImageLibrary& images_;
  std::size_t hook_ = 0;
  std::vector<CoveredImage> out_;
  std::vector<std::unordered_map<std::uint32_t, std::uint64_t>> counts_;
  std::map<std::filesystem::path, int> by_image_;
  std::map<int, int> by_program_;
  // The image of the last instruction: code runs in one for long stretches.
  const phone::Program* last_ = nullptr;
  int last_image_ = -1;
};

}  // namespace qmphone
