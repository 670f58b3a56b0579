/*
 * Turns a debugging session and a search hit into text and back. A session is one item per line, a
 * keyword and then its fields; whatever still has its default value is left out, so an empty text
 * is an empty session. The parsers refuse the whole text at the first part they cannot read,
 * rather than return half a session.
 */
#include "phone/gdb/debug_session.h"

#include <charconv>
#include <vector>

#include "phone/gdb/rsp_codec.h"

namespace phone::gdb {

namespace {

// Indexed by WatchKind, so the order must stay that of the enum.
constexpr const char* kKindNames[] = {"write", "read", "access"};

// The pieces point into s. A separator at the end adds no empty piece: "a\n" gives just "a".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    // Without this the loop would not end: npos + 1 wraps to 0 and nothing would be removed.
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

std::optional<WatchKind> kind_named(std::string_view name) {
  for (int k = 0; k < 3; ++k)
    if (name == kKindNames[k]) return static_cast<WatchKind>(k);
  return std::nullopt;
}

std::optional<std::uint64_t> parse_count(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // ec covers overflow, and the end check refuses trailing characters, so "12x" is no count.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string DebugSession::text() const {
  std::string out;
  for (auto b : breakpoints) out += "breakpoint " + hex_number(b) + "\n";
  for (const Watch& w : watches)
    out += std::string("watch ") + kKindNames[static_cast<int>(w.kind)] + " " + hex_number(w.addr) + " " +
           hex_number(w.len) + "\n";
  if (no_ack) out += "no-ack\n";
  // Hex keeps spaces and newlines in the XML from breaking the line format.
  if (!libraries.empty()) out += "libraries " + to_hex(libraries) + "\n";
  if (!stop.empty()) out += "stop " + stop + "\n";
  if (between_steps) out += "between-steps\n";
  return out;
}

std::optional<DebugSession> DebugSession::parse(std::string_view text) {
  DebugSession s;
  for (std::string_view line : split(text, '\n')) {
    if (line.empty()) continue;
    auto words = split(line, ' ');
    if (words[0] == "breakpoint" && words.size() == 2) {
      auto addr = parse_hex_number(words[1]);
      if (!addr) return std::nullopt;
      s.breakpoints.insert(*addr);
    } else if (words[0] == "watch" && words.size() == 4) {
      auto kind = kind_named(words[1]);
      auto addr = parse_hex_number(words[2]);
      auto len = parse_hex_number(words[3]);
      if (!kind || !addr || !len) return std::nullopt;
      s.watches.insert({*kind, *addr, *len});
    } else if (line == "no-ack") {
      s.no_ack = true;
    } else if (words[0] == "libraries" && words.size() == 2) {
      auto xml = from_hex(words[1]);
      if (!xml) return std::nullopt;
      s.libraries = std::move(*xml);
    } else if (words[0] == "stop" && line.size() > 5) {
      // Cut from the line, not from words, so that spaces in the reason survive.
      s.stop = std::string(line.substr(5));
    } else if (line == "between-steps") {
      s.between_steps = true;
    } else {
      return std::nullopt;
    }
  }
  return s;
}

std::string Hit::text() const { return std::to_string(at) + " " + stop; }

// Splits at the first space: "1500 swbreak:;" gives 1500 and "swbreak:;", and "1500 " gives an
// empty stop.
std::optional<Hit> Hit::parse(std::string_view text) {
  auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto at = parse_count(text.substr(0, space));
  std::string_view stop = text.substr(space + 1);
  if (!at || stop.find('\n') != std::string_view::npos) return std::nullopt;
  return Hit{*at, std::string(stop)};
}

}  // namespace phone::gdb
