// The profiler's engine hooks: every block of program code the CPU runs is
// counted against the function it is in, and a shadow stack of the calls
// between functions gives each call's inclusive cost. The hooks exist only
// while a profiler does, so a run without one pays nothing.
//
// A call is a block at a function's first instruction reached from another
// function, or by a branch with link; it returns when the code reaches its
// return address with the stack pointer it had on entry. Calls from the
// phone (handlers, timer callbacks, main) come from "<phone>", and what the
// phone runs for a program while it serves a call is not part of that call.
// Costs go to the image that holds the code; the phone's service entries a
// program jumps into, to that program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "tools/qmphone/profile/image_library.h"

struct uc_struct;

namespace phone {
class Phone;
struct Program;
}

namespace qmphone {

// One program image's costs, as the profile writer takes them. Positions are
// offsets in the image for its own code, addresses for code outside it.
struct ProfilePart {
  struct Function {
    std::string name;
    std::uint32_t entry = 0;
    bool in_image = true;
  };
  struct Call {
    int caller;  // a function of this part
    std::uint32_t site;
    int callee_part, callee;
    std::uint64_t calls, inclusive;
  };
  std::string program;
  std::filesystem::path image;
  std::shared_ptr<const ImageDebugInfo> info;  // nullptr when the file could not be read
  std::vector<Function> functions;
  std::map<std::pair<int, std::uint32_t>, std::uint64_t> self;  // (function, position): instructions
  std::vector<Call> calls;
  std::uint64_t total = 0;
};

class GuestProfiler {
 public:
  GuestProfiler(phone::Phone& phone, ImageLibrary& images);
  ~GuestProfiler();
  GuestProfiler(const GuestProfiler&) = delete;
  GuestProfiler& operator=(const GuestProfiler&) = delete;

  // The costs so far; calls still open count up to now.
  std::vector<ProfilePart> parts() const;

 private:
  struct Block {
    const phone::Program* program = nullptr;  // the image holding it, if any
    int part = -1;  // -1: code outside every image, resolved each time
    int fn = 0;
    std::uint32_t pos = 0;
    std::uint32_t last = 0;  // position of its last instruction
    std::uint32_t instructions = 0;
    bool entry = false;      // it starts at its function's first instruction
    std::uint64_t* slot = nullptr;
  };
  struct Frame {
    int part, fn;
    int caller_part, caller_fn;
    std::uint32_t site;
    std::uint32_t ret, entry_sp;
    int depth;
    bool root;
    std::uint64_t start, excluded;
  };
  struct Part {
    ProfilePart out;
    std::map<std::uint32_t, int> by_entry;  // function entry position to its index
    // (function, position, size in bytes, thumb): times run
    std::map<std::tuple<int, std::uint32_t, std::uint32_t, bool>, std::uint64_t> blocks;
    std::map<std::tuple<int, std::uint32_t, int, int>, std::pair<std::uint64_t, std::uint64_t>> calls;
  };

  static void on_block(uc_struct* uc, std::uint64_t addr, std::uint32_t size, void* self);
  void block(std::uint32_t addr, std::uint32_t size);
  Block resolve(std::uint32_t addr, std::uint32_t size);
  int part_of(int program_id);
  int function(Part& part, const std::string& name, std::uint32_t entry, bool in_image);
  void push(const Block& b, int depth, bool root, std::uint32_t lr, std::uint32_t sp);
  void pop();
  static void close_frame(std::vector<Part>& parts, std::vector<Frame>& stack, std::uint64_t total);

  phone::Phone& phone_;
  ImageLibrary& images_;
  std::size_t hook_ = 0;
  std::vector<Part> parts_;
  std::map<std::filesystem::path, int> part_by_image_;
  std::map<int, int> part_by_program_;
  std::unordered_map<std::uint64_t, Block> cache_;  // by address and size, until an image goes
  std::vector<Frame> stack_;
  std::uint64_t total_ = 0;
  std::size_t faults_seen_ = 0;
  // The block before this one, at which depth, where its last instruction was.
  bool prev_valid_ = false;
  int prev_part_ = 0, prev_fn_ = 0, prev_depth_ = 0;
  std::uint32_t prev_end_ = 0, prev_last_ = 0;
};

}  // namespace qmphone
