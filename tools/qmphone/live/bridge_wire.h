// The live page's messages between the supervisor's process (the page's
// server) and the phone's: a kind byte, then fields, each a number or a
// byte string with its length. Commands go down, answers and what the page
// shows come up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/qmphone/live/command_queue.h"

namespace qmphone::live::wire {

// Down: commands, each with its number.
inline constexpr char kAction = 'a', kClock = 'c', kStop = 's', kRecord = 'r';
// Up.
inline constexpr char kReady = 'Y';      // set up: the page may be served
inline constexpr char kLine = 'L';       // kind, timeline, json
inline constexpr char kLogLine = 'O';    // json
inline constexpr char kFrame = 'F';      // png
inline constexpr char kState = 'S';      // json
inline constexpr char kSettings = 'T';   // json
inline constexpr char kScriptLine = 'C'; // line
inline constexpr char kNow = 'N';        // tick
inline constexpr char kSound = 'A';      // name, wav
inline constexpr char kCut = 'K';        // lines, script lines
inline constexpr char kGoingBack = 'G';  // the target's time ("" when the phone stays), how far the copy is
inline constexpr char kReply = 'R';      // number, status, body, data

class Writer {
 public:
  explicit Writer(char kind) { out_.push_back(kind); }
  Writer& number(std::uint64_t v);
  Writer& bytes(std::string_view b);
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads fields in order; a short or malformed message makes ok() false.
class Reader {
 public:
  explicit Reader(std::string_view message);
  char kind() const { return kind_; }
  std::uint64_t number();
  std::string bytes();
  bool ok() const { return ok_; }

 private:
  std::string_view rest_;
  char kind_ = 0;
  bool ok_ = true;
};

std::string encode_command(std::uint64_t id, const CommandWhat& what);
// The command and its number; nothing for a malformed message.
std::optional<std::pair<std::uint64_t, CommandWhat>> decode_command(std::string_view message);

}  // namespace qmphone::live::wire
