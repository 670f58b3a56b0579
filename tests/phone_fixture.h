// A phone booted in a temporary folder, with helpers to install program
// images, call their functions and read their globals by name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "phone/phone.h"

namespace qmtest {

namespace fs = std::filesystem;

inline fs::path fresh_root(const std::string& tag) {
  static std::mt19937_64 rng{std::random_device{}()};
  fs::path p = fs::temp_directory_path() / ("qmphone-" + tag + "-" + std::to_string(rng()));
  fs::create_directories(p / "0");
  fs::create_directories(p / "4");
  return p;
}

inline fs::path image_file(const std::string& name) { return fs::path(QM_IMAGE_DIR) / (name + ".elf"); }
// The same program built with undefined-behaviour checks that trap.
inline fs::path checked_image_file(const std::string& name) {
  return fs::path(QM_CHECKED_IMAGE_DIR) / (name + ".elf");
}

class PhoneTest : public ::testing::Test {
 protected:
  PhoneTest() : root_(fresh_root("t")), phone_(std::make_unique<phone::Phone>(root_)) { phone_->set_heap_check(true); }
  ~PhoneTest() override {
    phone_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  phone::Phone& phone() { return *phone_; }

  // Copies a built image into 0:\ZBin\ and returns its guest path.
  std::string install_image(const std::string& name) {
    fs::create_directories(root_ / "0" / "ZBin");
    fs::copy_file(image_file(name), root_ / "0" / "ZBin" / (name + ".elf"), fs::copy_options::overwrite_existing);
    return "0:\\ZBin\\" + name + ".elf";
  }

  phone::Program& start(const std::string& name) {
    auto r = phone().start_program(install_image(name));
    EXPECT_TRUE(r.program) << r.error;
    if (!r.program) throw std::runtime_error(r.error);
    return *r.program;
  }

  std::uint32_t sym(phone::Program& p, const std::string& name) {
    auto a = p.address_of(name);
    EXPECT_TRUE(a) << "no symbol " << name;
    return a.value_or(0);
  }
  template <class T>
  T global(phone::Program& p, const std::string& name) {
    return phone().memory().read<T>(sym(p, name));
  }
  std::string text_global(phone::Program& p, const std::string& name) {
    return phone().memory().read_text(sym(p, name));
  }
  std::int32_t call(phone::Program& p, const std::string& fn, std::initializer_list<std::uint32_t> args = {}) {
    auto r = phone().call_symbol(p, fn, args);
    EXPECT_TRUE(r) << fn << " did not return";
    return static_cast<std::int32_t>(r.value_or(0));
  }
  // An 8-bit text in the phone's heap, for passing to program functions.
  std::uint32_t guest_text(const std::string& s) { return phone().texts().alloc_text(s, phone::kPhoneOwner); }

  std::vector<std::string> fault_texts() {
    std::vector<std::string> out;
    for (const auto& f : phone().log().faults()) out.push_back(phone::format_fault(f));
    return out;
  }

  fs::path root_;
  std::unique_ptr<phone::Phone> phone_;
};

}  // namespace qmtest
