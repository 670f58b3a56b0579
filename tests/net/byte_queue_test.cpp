#include "phone/lib/sockets/byte_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace phone::sockets {
namespace {

// Small takes between large appends cross the compaction point many times;
// the bytes must come out in order and complete.
TEST(ByteQueue, InterleavedAppendsAndTakesKeepOrder) {
  ByteQueue queue;
  std::vector<std::uint8_t> written;
  std::vector<std::uint8_t> read;
  std::uint8_t next = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> piece(3000 + round * 7);
    for (auto& byte : piece) byte = next++;
    queue.append(piece);
    written.insert(written.end(), piece.begin(), piece.end());

    std::vector<std::uint8_t> out(1000 + round * 11);
    out.resize(queue.take(out));
    read.insert(read.end(), out.begin(), out.end());
  }
  std::vector<std::uint8_t> rest(queue.size());
  EXPECT_EQ(queue.take(rest), rest.size());
  read.insert(read.end(), rest.begin(), rest.end());
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace phone::sockets
