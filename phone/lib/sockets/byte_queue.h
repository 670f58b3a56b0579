// FIFO of bytes, appended at the back and taken from the front. One vector
// with a read offset that is compacted lazily, so handing out a large answer
// in small pieces does not move the rest on every piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace phone::sockets {

class ByteQueue {
 public:
  std::size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }
  std::span<const std::uint8_t> front() const { return {data_.data() + head_, size()}; }

  void append(std::span<const std::uint8_t> bytes);
  // Copies up to out.size() bytes from the front and removes them.
  std::size_t take(std::span<std::uint8_t> out);
  void drop(std::size_t count);
  void clear();

 private:
  std::vector<std::uint8_t> data_;
  std::size_t head_ = 0;
};

}  // namespace phone::sockets
