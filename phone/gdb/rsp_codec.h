// Framing of gdb's remote serial protocol: "$payload#cs", where cs is the
// modulo-256 sum of the payload's bytes in two hex digits, and '}' escapes
// '$', '#', '}' and '*' in binary data (the byte XOR 0x20). A stream of
// bytes goes in; whole packets, acknowledgements and interrupts come out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phone::gdb {

struct RspInput {
  enum class Kind { kPacket, kBadChecksum, kAck, kNack, kInterrupt };
  Kind kind;
  std::string payload;  // the packet's payload, escapes undone, for kPacket
};

class RspDecoder {
 public:
  // Takes bytes as they came from the socket; returns what they completed.
  std::vector<RspInput> feed(std::string_view bytes);

 private:
  enum class State { kIdle, kPayload, kEscape, kSum1, kSum2 };
  State state_ = State::kIdle;
  std::string payload_;
  std::uint8_t sum_ = 0;
  int sent_sum_ = 0;
};

// "$payload#cs" with the payload escaped as binary data needs.
std::string rsp_frame(std::string_view payload);

// Hex helpers of the protocol.
std::string to_hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view hex);
std::string hex_le32(std::uint32_t v);  // a register: little-endian bytes in hex
std::optional<std::uint32_t> parse_le32(std::string_view hex);
std::string hex_number(std::uint32_t v);  // "4000a0": no prefix, no leading zeros
std::optional<std::uint32_t> parse_hex_number(std::string_view hex);

}  // namespace phone::gdb
