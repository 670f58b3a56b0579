// What the idle screen costs the phone, apart from the programs' calls.
//
//   IdleText/rows        one counter's text drawn as the phone draws it: the
//                        cached glyphs' rows blended straight into the screen
//   IdleText/per_pixel   the same text through the per-pixel coverage sink
//                        (a std::function call per covered pixel), as
//                        drawing did before; the pixels are the same
//   IdleMinute/clock     a minute of virtual time with nothing else to do:
//                        only the clock's text is redrawn and copied
//   IdleMinute/afresh    the same minute with the whole picture made again
//                        (wallpaper, operator and clock) and copied whole,
//                        as the first message of each minute did before
//                        (every other message copied the whole picture)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "phone/devices/gui/gui.h"
#include "phone/devices/gui/idle_screen.h"
#include "phone/lib/display/blend.h"
#include "phone/lib/display/font_set.h"
#include "phone/lib/display/font_sizes.h"
#include "phone/lib/display/screen.h"
#include "phone/phone.h"
#include "platform/ticks.h"

namespace qmbench {
namespace {

namespace display = phone::display;

const std::u16string kCounter = u"Сообщения:3";

void BM_IdleText(benchmark::State& state, bool per_pixel) {
  const display::FontSet& fonts = display::shared_font_set();
  std::vector<std::uint16_t> pixels(display::kScreenPixels, 0x3333);
  display::Canvas canvas(pixels, display::kScreenWidth, display::kScreenHeight);
  const display::Rgba pen{255, 255, 255, 100};
  const int w = fonts.text_width(kCounter, display::kFontSmall);
  const int h = fonts.height(display::kFontSmall);
  for (auto _ : state) {
    if (per_pixel) {
      fonts.rasterize(kCounter, 2, 118, display::Box{2, 118, 2 + w, 118 + h}, display::kFontSmall,
                      [&](std::int64_t x, std::int64_t y, std::uint8_t coverage) {
                        canvas.blend_pixel(x, y, pen.r, pen.g, pen.b, display::weight_of_coverage(coverage, pen));
                      });
    } else {
      fonts.draw_text(canvas, kCounter, 2, 118, 2 + w, 118 + h, display::kFontSmall, 0, &pen, nullptr);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK_CAPTURE(BM_IdleText, rows, false);
BENCHMARK_CAPTURE(BM_IdleText, per_pixel, true);

void BM_IdleMinute(benchmark::State& state, bool afresh) {
  const auto root = std::filesystem::temp_directory_path() / ("qm-idle-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  {
    phone::Phone phone(root);
    auto& gui = phone.gui();
    auto& idle = gui.idle_screen();
    for (auto _ : state) {
      // The same name: only the kept picture goes.
      if (afresh) idle.set_operator_name(u"QM Mobile");
      phone.run_for(ticks::kPerMinute);
    }
    benchmark::DoNotOptimize(gui.pixel(70, 25));
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

BENCHMARK_CAPTURE(BM_IdleMinute, clock, false)->Iterations(2000);
BENCHMARK_CAPTURE(BM_IdleMinute, afresh, true)->Iterations(2000);

}  // namespace
}  // namespace qmbench
