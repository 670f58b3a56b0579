// The size of each program image as the phone loads it: the read-only
// segment (text: code, constants, and the ELF header and exported symbol
// tables the phone looks names up in), initialised data and zeroed data
// (bss). All of it lives in the phone's small RAM while the program is
// resident. function_bytes is the part of text that is the functions' code.
#include <benchmark/benchmark.h>

#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "phone/firmware/program_table/elf_image.h"

#include "tests/phone_fixture.h"

namespace qmbench {
namespace {

class ImageLoad : public qmtest::PhoneTest {
 public:
  using qmtest::PhoneTest::install_image;
  using qmtest::PhoneTest::phone;

 private:
  void TestBody() override {}
};

// Sum of the sizes of the image's function symbols.
double function_bytes(const std::string& name) {
  std::ifstream in(qmtest::image_file(name), std::ios::binary);
  std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  auto parsed = phone::parse_elf_image(std::move(file));
  if (!parsed.image) return 0;
  std::uint64_t sum = 0;
  for (const auto& s : parsed.image->symbols)
    if (s.is_function) sum += s.size;
  return static_cast<double>(sum);
}

void BM_ImageSize(benchmark::State& state, const std::string& name) {
  ImageLoad phone;
  std::string path;
  try {
    path = phone.install_image(name);
  } catch (const std::exception& e) {
    state.SkipWithError(("no image " + name + ": " + e.what()).c_str());
    return;
  }
  const phone::Program* image = nullptr;
  for (auto _ : state) {
    // Loading only: main is not called, so nothing of the program runs.
    auto loaded = phone.phone().load_program(path);
    if (!loaded.program) {
      state.SkipWithError(("the phone refused " + name + ": " + loaded.error).c_str());
      return;
    }
    image = loaded.program;
  }
  state.counters["text_bytes"] = image->text_size;
  state.counters["data_bytes"] = image->data_size;
  state.counters["bss_bytes"] = image->bss_size;
  state.counters["function_bytes"] = function_bytes(name);
  state.counters["ram_bytes"] = image->text_size + image->data_size + image->bss_size;
}

BENCHMARK_CAPTURE(BM_ImageSize, qmagent, std::string("qmagent"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageSize, qmopen, std::string("qmopen"))->Iterations(1);

}  // namespace
}  // namespace qmbench
