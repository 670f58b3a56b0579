#include "tools/qmphone/service_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <optional>

namespace qmphone {

namespace {

constexpr std::string_view kListenState = "0A";

// An address as the tables write it: each 32-bit word of the address as it
// lies in memory, in hexadecimal; the port as a number.
struct Local {
  std::array<std::uint32_t, 4> words{};
  std::size_t count = 0;  // 1 for IPv4, 4 for IPv6
  std::uint16_t port = 0;
};

std::optional<std::uint32_t> hex_word(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Local> parse_local(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos || (colon != 8 && colon != 32)) return std::nullopt;
  Local local;
  local.count = colon / 8;
  for (std::size_t i = 0; i < local.count; ++i) {
    auto word = hex_word(field.substr(i * 8, 8));
    if (!word) return std::nullopt;
    local.words[i] = *word;
  }
  auto port = hex_word(field.substr(colon + 1));
  if (!port || *port > 0xFFFF) return std::nullopt;
  local.port = static_cast<std::uint16_t>(*port);
  return local;
}

// The blank-separated fields of a line: "sl local remote st ...".
std::array<std::string_view, 4> first_fields(std::string_view line) {
  std::array<std::string_view, 4> out{};
  for (auto& field : out) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find(' ');
    field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return out;
}

template <class Accepts>
bool any_listener(std::string_view table, std::uint16_t port, Accepts accepts) {
  while (!table.empty()) {
    const auto newline = table.find('\n');
    const std::string_view line = table.substr(0, newline);
    table.remove_prefix(newline == std::string_view::npos ? table.size() : newline + 1);
    const auto fields = first_fields(line);
    if (fields[3] != kListenState) continue;
    const auto local = parse_local(fields[1]);
    if (local && local->port == port && accepts(*local)) return true;
  }
  return false;
}

std::array<std::uint32_t, 4> words_of(const in6_addr& a) {
  std::array<std::uint32_t, 4> w{};
  std::memcpy(w.data(), &a, sizeof a);
  return w;
}

std::optional<std::string> slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace

bool listens_in(std::string_view tcp4_table, std::string_view tcp6_table, const std::string& numeric_host,
                std::uint16_t port) {
  const std::array<std::uint32_t, 4> any6 = words_of(in6addr_any);
  in_addr v4{};
  if (::inet_pton(AF_INET, numeric_host.c_str(), &v4) == 1) {
    // An IPv6 socket on every address takes IPv4 connections too, as
    // ::ffff:a.b.c.d.
    in6_addr mapped{};
    mapped.s6_addr[10] = mapped.s6_addr[11] = 0xFF;
    std::memcpy(&mapped.s6_addr[12], &v4, sizeof v4);
    const auto mapped_words = words_of(mapped);
    return any_listener(tcp4_table, port,
                        [&](const Local& l) { return l.count == 1 && (l.words[0] == v4.s_addr || l.words[0] == 0); }) ||
           any_listener(tcp6_table, port,
                        [&](const Local& l) { return l.count == 4 && (l.words == any6 || l.words == mapped_words); });
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, numeric_host.c_str(), &v6) != 1) return false;
  const auto wanted = words_of(v6);
  return any_listener(tcp6_table, port,
                      [&](const Local& l) { return l.count == 4 && (l.words == wanted || l.words == any6); });
}

bool endpoint_listens(const std::string& numeric_host, std::uint16_t port) {
  const auto tcp4 = slurp("/proc/net/tcp");
  const auto tcp6 = slurp("/proc/net/tcp6");
  if (!tcp4 && !tcp6) return true;
  return listens_in(tcp4.value_or(""), tcp6.value_or(""), numeric_host, port);
}

}  // namespace qmphone
