/*
 * Appends go to the end of one vector and reads advance an offset into it, with drop deciding when
 * the consumed front is given back.
 */
#include "phone/lib/sockets/byte_queue.h"

#include <algorithm>

namespace phone::sockets {

namespace {
// Below this the gap at the front is cheaper to keep than to close.
constexpr std::size_t compact_threshold = 4096;
}  // namespace

void ByteQueue::append(std::span<const std::uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

std::size_t ByteQueue::take(std::span<std::uint8_t> out) {
  const std::size_t count = std::min(out.size(), size());
  std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(head_), count, out.begin());
  drop(count);
  return count;
}

// Past the threshold, the front is erased once it is at least half the vector: 4096 read of 8192
// compacts, 4096 of 10000 waits. An erase thus never moves more bytes than it removes.
void ByteQueue::drop(std::size_t count) {
  head_ += std::min(count, size());
  if (head_ == data_.size()) {
    clear();
  } else if (head_ >= compact_threshold && head_ * 2 >= data_.size()) {
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void ByteQueue::clear() {
  data_.clear();
  head_ = 0;
}

}  // namespace phone::sockets
