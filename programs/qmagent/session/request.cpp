// Formatting the login and feed requests. The credentials go into the login
// query percent-encoded, so a password with '&', '#', '%', '+', a space, a
// non-ASCII letter or a line break reaches the server as typed and cannot
// add header lines. In the cookie line the e-mail keeps every byte a cookie
// value may hold; only the others (a line break, ';', a space, ...) are
// encoded there, so an ordinary address goes out exactly as typed.
#include "programs/qmagent/session/request.h"

#include "platform/session_cookies.h"
#include "platform/svc.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

constexpr char kLoginFormat[] =
    "GET /login.php?email=%s&pass=%s HTTP/1.0\r\n"
    "Host: %s\r\n"
    "User-agent: IEv8.0\r\n"
    "\r\n";
constexpr char kFeedFormat[] =
    "GET /feed.php HTTP/1.0\r\n"
    "Host: %s\r\n"
    "User-agent: IEv8.0\r\n"
    "Cookie: " QM_COOKIE_CHK "=%s; " QM_COOKIE_MID "=%s; " QM_COOKIE_EMAIL "=%s; " QM_COOKIE_PASS "=%s; " QM_COOKIE_SID
    "=%s\r\n"
    "\r\n";
constexpr char kDomain[] = QM_SERVICE_DOMAIN;

// Without its %s markers each format has the length the cycle counts with.
static_assert(sizeof(kLoginFormat) - 1 - 3 * 2 == kLoginFixed);
static_assert(sizeof(kFeedFormat) - 1 - 6 * 2 == kFeedFixed);

char enc_email[kEncodedSettingMax + 1];
char enc_pass[kEncodedSettingMax + 1];
char cookie_email[kEncodedSettingMax + 1];

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The bytes a cookie value may carry unencoded; '%' is encoded too, so an
// encoded byte cannot be mistaken for a typed one.
bool cookie_octet(unsigned char c) {
  return c > 0x20 && c < 0x7F && c != '"' && c != ',' && c != ';' && c != '\\' && c != '%';
}

// Length of a text, counting at most `cap` bytes.
int bounded_length(const char* text, int cap) {
  int n = 0;
  while (n < cap && text[n]) ++n;
  return n;
}

}  // namespace

extern "C" {

namespace {

int encode_unless(char* out, const char* text, int max_in, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  int o = 0;
  for (int i = 0; i < max_in && text[i]; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (keep(c)) {
      out[o++] = static_cast<char>(c);
    } else {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = 0;
  return o;
}

}  // namespace

int percent_encode(char* out, const char* text, int max_in) { return encode_unless(out, text, max_in, unreserved); }

int format_request(int request_mode) {
  if (request_mode == answer_format::kModeLogin) {
    percent_encode(enc_email, email, kSettingTextMax);
    percent_encode(enc_pass, pass, kSettingTextMax);
    return FormatText(req_buf, kLoginFormat, enc_email, enc_pass, kDomain);
  }
  // Every inserted text is bounded by its buffer, and the settings texts are
  // terminated inside their fields; this check keeps that promise explicit.
  int email_length = encode_unless(cookie_email, email, kSettingTextMax, cookie_octet);
  int need = static_cast<int>(kFeedFixed + kDomainLength) + bounded_length(remixchk, sizeof remixchk) +
             bounded_length(remixmid, sizeof remixmid) + email_length +
             bounded_length(remixpass, sizeof remixpass) + bounded_length(remixsid, sizeof remixsid);
  if (need >= static_cast<int>(sizeof req_buf)) return -1;
  return FormatText(req_buf, kFeedFormat, kDomain, remixchk, remixmid, cookie_email, remixpass, remixsid);
}

}  // extern "C"
