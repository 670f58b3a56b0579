/*
 * Builds the two HTTP requests the tests send and picks cookies and counters out of the raw
 * answers. The cookies that agent_cookies() finds in a login answer go back on the wire through
 * feed_request(), and agent_counters() reads the answer to that. The readers give nothing as soon
 * as one part is missing. The request builders escape nothing, so callers apply percent_encode()
 * where a text needs it.
 */
#include "peer_fixture.h"

#include <array>
#include <charconv>

namespace peer_test {

std::string login_request(std::string_view email, std::string_view password) {
  std::string request = "GET /login.php?email=";
  request += email;
  request += "&pass=";
  request += password;
  request += " HTTP/1.0\r\nHost: quillmora.example\r\nUser-agent: IEv8.0\r\n\r\n";
  return request;
}

std::string feed_request(const qmservice::Cookies& cookies, std::string_view email) {
  std::string request =
      "GET /feed.php HTTP/1.0\r\nHost: quillmora.example\r\nUser-agent: IEv8.0\r\nCookie: remixchk=";
  request += cookies.remixchk;
  request += "; remixmid=";
  request += cookies.remixmid;
  request += "; remixemail=";
  request += email;
  request += "; remixpass=";
  request += cookies.remixpass;
  request += "; remixsid=";
  request += cookies.remixsid;
  request += "\r\n\r\n";
  return request;
}

std::optional<std::string> agent_cookie(std::string_view answer, std::string_view key) {
  const auto found = answer.find(key);
  if (found == std::string_view::npos) return std::nullopt;
  const auto start = found + key.size();
  const auto end = answer.find(';', start);
  // A value with no ';' after it counts as missing, even at the very end: "remixmid=1001" alone
  // gives nothing.
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(answer.substr(start, end - start));
}

std::optional<qmservice::Cookies> agent_cookies(std::string_view answer) {
  auto pass = agent_cookie(answer, "remixpass=");
  auto mid = agent_cookie(answer, "remixmid=");
  auto chk = agent_cookie(answer, "remixchk=");
  auto sid = agent_cookie(answer, "remixsid=");
  if (!pass || !mid || !chk || !sid) return std::nullopt;
  // Filled by position, so the order must stay that of the fields in Cookies: pass, mid, chk, sid.
  return qmservice::Cookies{*pass, *mid, *chk, *sid};
}

std::optional<qmservice::Counters> agent_counters(std::string_view answer) {
  constexpr std::string_view kMarker = "info{id=";
  auto position = answer.find(kMarker);
  if (position == std::string_view::npos) return std::nullopt;
  position += kMarker.size();
  qmservice::Counters counters;
  // The order of the rows is part of the format. Each search starts at the previous value, so an
  // answer that lists messages before friends is refused: once friends is found, messages lies
  // behind the search.
  const std::array<std::pair<std::string_view, int*>, 6> keys{{
      {"friends{count=", &counters.friends},
      {"messages{count=", &counters.messages},
      {"events{count=", &counters.events},
      {"photos{count=", &counters.photos},
      {"videos{count=", &counters.videos},
      {"groups{count=", &counters.groups},
  }};
  for (const auto& [key, field] : keys) {
    const auto found = answer.find(key, position);
    if (found == std::string_view::npos) return std::nullopt;
    position = found + key.size();
    const auto end = answer.find('}', position);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view digits = answer.substr(position, end - position);
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *field);
    // from_chars stops at the first character it cannot use, so the end is checked too: "12x"
    // yields 12 without an error and is still refused. An empty value fails with an error.
    if (error != std::errc{} || last != digits.data() + digits.size()) return std::nullopt;
  }
  return counters;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Read as unsigned, since a negative char would index kHex out of range; the byte 0xE9 becomes
  // %E9.
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return encoded;
}

}  // namespace peer_test
