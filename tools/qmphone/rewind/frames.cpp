/*
 * Turns positions, targets and texts into bytes and back. Both sides must go through the fields in
 * the same order, since nothing in the bytes names them.
 */
#include "tools/qmphone/rewind/frames.h"

namespace qmphone::rewind::frames {

Writer& Writer::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
  return *this;
}

Writer& Writer::text(const std::string& s) {
  u64(s.size());
  bytes_ += s;
  return *this;
}

std::uint64_t Reader::u64() {
  if (at_ > bytes_.size() || bytes_.size() - at_ < 8) {
    ok_ = false;
    return 0;
  }
  std::uint64_t v = 0;
  // The unsigned char cast keeps a byte of 0x80 or more from sign-extending over the higher bytes.
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
  at_ += 8;
  return v;
}

std::string Reader::text() {
  const std::uint64_t n = u64();
  // Comparing n with what is left, instead of adding it to at_, keeps a huge length from
  // overflowing.
  if (!ok_ || n > bytes_.size() - at_) {
    ok_ = false;
    return {};
  }
  std::string s = bytes_.substr(at_, n);
  at_ += n;
  return s;
}

RunPosition Reader::position() {
  RunPosition p;
  p.tick = u64();
  p.actions = u64();
  p.retired = u64();
  return p;
}

RewindTarget Reader::target() {
  RewindTarget t;
  t.by = u64() == 0 ? RewindTarget::By::kTick : RewindTarget::By::kRetired;
  t.at = position();
  return t;
}

}  // namespace qmphone::rewind::frames
