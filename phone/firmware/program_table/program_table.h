// The loaded programs: loading an image from a drive, starting it, looking
// it up by address, id or name, and releasing it once the code that asked
// for the release has returned. A released program stays in the table, so
// its name still explains a stale address.
//
// Not here: parsing the image file (phone/firmware/program_table/elf_image.h), what other parts
// take back at unload (they register unload hooks).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phone/firmware/program_table/image_space.h"
#include "phone/firmware/program_table/program.h"

namespace phone {

class Phone;

class ProgramTable {
 public:
  explicit ProgramTable(Phone& phone);

  struct StartResult {
    Program* program = nullptr;
    std::string error;
  };
  // Loads an image from a drive path such as 0:\ZBin\qmagent.elf, calls its
  // main in the UI task and runs what main queued in the worker task.
  StartResult start(std::string_view guest_path);
  // The image, loaded but main not called (for tests of the loader).
  StartResult load(std::string_view guest_path);

  Program* find(std::string_view name);      // the newest of that name
  Program* by_id(int id);
  Program* at(std::uint32_t addr);           // the live image holding addr
  Program* released_at(std::uint32_t addr);  // a released image that held addr
  bool empty() const { return list_.empty(); }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  std::size_t size() const { return list_.size(); }
  const ImageSpace& space() const { return space_; }

  // MemFree of an image's first byte: the release waits until the code that
  // asked has returned and no message the program posted is queued.
  void request_release(Program& p);
  void finish_releases();

  // Other parts of the phone take back what a program held (files,
  // sockets, windows) when it unloads, reporting what it left behind.
  void add_unload_hook(std::function<void(Program&)> hook);

  // A debugger is told of each image once it is in memory, before its
  // first instruction runs, and of each release, once it is no longer
  // live. One observer at a time; an empty function removes it.
  using ImageObserver = std::function<void(const Program&, bool loaded)>;
  void set_image_observer(ImageObserver observer) { image_observer_ = std::move(observer); }

  // Guest path (0:\ZBin\x.elf) to a host file, through the drives.
  std::optional<std::filesystem::path> resolve_path(std::string_view guest_path);
  void set_path_resolver(std::function<std::optional<std::filesystem::path>(std::string_view)> r) {
    path_resolver_ = std::move(r);
  }

 private:
  void unload(Program& p);

  Phone& phone_;
  ImageSpace space_;
  std::vector<std::unique_ptr<Program>> list_;
  std::vector<std::function<void(Program&)>> unload_hooks_;
  ImageObserver image_observer_;
  std::function<std::optional<std::filesystem::path>(std::string_view)> path_resolver_;
  int next_id_ = 1;
};

}  // namespace phone
