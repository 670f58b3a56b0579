// The page's static files, built into the runner from web/ so that it
// serves them wherever it is installed.
#pragma once

#include <span>
#include <string_view>

namespace qmphone::live {

struct WebFile {
  std::string_view path;  // "/", "/app.js"
  std::string_view type;  // its Content-Type
  std::span<const unsigned char> bytes;
};

std::span<const WebFile> web_files();

}  // namespace qmphone::live
