/*
 * Cuts a fuzz input into the separate reads of one answer.
 */
#include "fuzz/support/fuzz_bytes.h"

namespace fuzz {

std::vector<std::string> split_answer(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  int reads = 1 + in.byte() % 8;
  std::vector<std::size_t> lengths;
  for (int i = 1; i < reads; ++i) lengths.push_back(1 + 8 * std::size_t(in.byte()));
  auto body = in.rest();
  std::vector<std::string> out;
  std::size_t at = 0;
  // Bytes 2, 0, 1 and a body of 12 give three reads of 1, 9 and 2 bytes; a short body gives fewer,
  // an empty one none.
  for (std::size_t len : lengths) {
    if (at >= body.size()) break;
    std::size_t n = std::min(len, body.size() - at);
    out.emplace_back(reinterpret_cast<const char*>(body.data() + at), n);
    at += n;
  }
  if (at < body.size()) out.emplace_back(reinterpret_cast<const char*>(body.data() + at), body.size() - at);
  return out;
}

}  // namespace fuzz
