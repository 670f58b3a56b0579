// Writes the agent folder's pictures and sound:
//   make_assets --out DIR   ->  DIR/img/*.png, DIR/Sounds/message.wav
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "icons.h"
#include "phone/lib/display/png_io.h"
#include "wav_writer.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  CLI::App app{"Draws the agent folder's pictures and sound"};
  fs::path out_dir;
  app.add_option("-o,--out", out_dir, "folder to write img/ and Sounds/ into")->required();
  // On a bad command line, and for --help, this macro prints the message and returns from main, so
  // nothing below runs.
  CLI11_PARSE(app, argc, argv);

  std::error_code ec;
  for (const char* sub : {"img", "Sounds"}) {
    // Both folders are made before any file is written. A folder that already exists sets no
    // error, so the tool can be run again over its own output.
    fs::create_directories(out_dir / sub, ec);
    if (ec) {
      std::cerr << "make_assets: cannot create " << (out_dir / sub) << ": " << ec.message() << "\n";
      return 1;
    }
  }
  for (const auto& picture : make_assets::draw_pictures()) {
    // The first failure ends the run with status 1; pictures saved before it stay on disk.
    if (!phone::display::save_png_rgba(out_dir / picture.file, picture.image)) {
      std::cerr << "make_assets: cannot write " << (out_dir / picture.file) << "\n";
      return 1;
    }
  }
  const fs::path sound = out_dir / "Sounds" / "message.wav";
  const auto samples = make_assets::message_tone();
  if (!make_assets::write_file(sound, make_assets::wav_bytes(samples, make_assets::kSampleRate))) {
    std::cerr << "make_assets: cannot write " << sound << "\n";
    return 1;
  }
  return 0;
}
