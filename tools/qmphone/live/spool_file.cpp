#include "tools/qmphone/live/spool_file.h"

#include <stdexcept>

namespace qmphone::live {

SpoolFile::SpoolFile(std::filesystem::path path) : path_(std::move(path)), out_(path_, std::ios::binary | std::ios::trunc) {
  if (!out_) throw std::runtime_error("cannot create " + path_.string());
}

void SpoolFile::append(std::string_view text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  size_ += text.size();
}

void SpoolFile::cut(std::uint64_t size) {
  if (size >= size_) return;
  out_.flush();
  std::error_code ec;
  std::filesystem::resize_file(path_, size, ec);
  if (ec) throw std::runtime_error("cannot cut " + path_.string() + ": " + ec.message());
  out_.seekp(static_cast<std::streamoff>(size));
  size_ = size;
}

std::uint64_t SpoolFile::size() {
  out_.flush();
  return size_;
}

}  // namespace qmphone::live
