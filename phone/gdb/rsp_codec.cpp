/*
 * Translates between the byte stream of gdb's remote protocol and whole packets, and between
 * numbers or bytes and their hex text. The decoder keeps its state between calls, so a packet may
 * arrive in pieces, while rsp_frame and the hex helpers keep none. Parsers return nullopt on
 * malformed text rather than a partial value.
 */
#include "phone/gdb/rsp_codec.h"

#include <cstdio>

namespace phone::gdb {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

// A packet larger than this is not one gdb sends to such a small target.
constexpr std::size_t kLargestPayload = 64 * 1024;

}  // namespace

// Returns the inputs completed by these bytes, in order of arrival. An unfinished packet stays in
// payload_, sum_ and state_ for the next call.
std::vector<RspInput> RspDecoder::feed(std::string_view bytes) {
  std::vector<RspInput> out;
  for (char c : bytes) {
    switch (state_) {
      case State::kIdle:
        if (c == '$') {
          payload_.clear();
          sum_ = 0;
          state_ = State::kPayload;
        } else if (c == '+') {
          out.push_back({RspInput::Kind::kAck, {}});
        } else if (c == '-') {
          out.push_back({RspInput::Kind::kNack, {}});
        } else if (c == '\x03') {
          out.push_back({RspInput::Kind::kInterrupt, {}});
        }
        // Anything else between packets is line noise.
        break;
      case State::kPayload:
        if (c == '#') {
          state_ = State::kSum1;
          break;
        }
        if (c == '$') {  // a new packet began: the old one is lost
          out.push_back({RspInput::Kind::kBadChecksum, {}});
          payload_.clear();
          sum_ = 0;
          break;
        }
        // The checksum is the sum modulo 256 of the bytes as sent, so '}' and the byte after it
        // are counted before unescaping.
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
        if (c == '}') {
          state_ = State::kEscape;
          break;
        }
        payload_ += c;
        break;
      case State::kEscape:
        sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
        // '#' (0x23) travels as '}' and 0x03, and the same XOR restores it.
        payload_ += static_cast<char>(c ^ 0x20);
        state_ = State::kPayload;
        break;
      case State::kSum1:
        // A bad first digit is remembered as -1, so the second is still consumed and not taken for
        // noise between packets.
        sent_sum_ = hex_digit(c) < 0 ? -1 : hex_digit(c) << 4;
        state_ = State::kSum2;
        break;
      case State::kSum2: {
        int lo = hex_digit(c);
        state_ = State::kIdle;
        if (sent_sum_ < 0 || lo < 0 || (sent_sum_ | lo) != sum_) {
          out.push_back({RspInput::Kind::kBadChecksum, {}});
        } else {
          out.push_back({RspInput::Kind::kPacket, std::move(payload_)});
        }
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        payload_.clear();
        break;
      }
    }
    if (payload_.size() > kLargestPayload) {
      out.push_back({RspInput::Kind::kBadChecksum, {}});
      payload_.clear();
      state_ = State::kIdle;
    }
  }
  return out;
}

// "OK" becomes "$OK#9a", as 0x4f + 0x4b = 0x9a. '*' is escaped too, because gdb reads a bare one
// in a reply as run-length encoding.
std::string rsp_frame(std::string_view payload) {
  std::string out = "$";
  std::uint8_t sum = 0;
  for (char c : payload) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      out += '}';
      sum = static_cast<std::uint8_t>(sum + '}');
      c = static_cast<char>(c ^ 0x20);
    }
    out += c;
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  }
  out += '#';
  out += kDigits[sum >> 4];
  out += kDigits[sum & 15];
  return out;
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Without the cast, a byte from 0x80 up could be negative and index outside kDigits.
    auto b = static_cast<std::uint8_t>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// Lowest byte first, as the ARM target stores it: 0x12345678 gives "78563412".
std::string hex_le32(std::uint32_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
  return to_hex(bytes);
}

std::optional<std::uint32_t> parse_le32(std::string_view hex) {
  if (hex.size() != 8) return std::nullopt;
  auto bytes = from_hex(hex);
  if (!bytes) return std::nullopt;
  std::uint32_t v = 0;
  // Starts from the last byte, which is the highest, and so undoes hex_le32.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>((*bytes)[i]);
  return v;
}

std::string hex_number(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

std::optional<std::uint32_t> parse_hex_number(std::string_view hex) {
  // Eight digits are 32 bits, so the shift below cannot lose any; leading zeros count towards the
  // eight.
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : hex) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

}  // namespace phone::gdb
