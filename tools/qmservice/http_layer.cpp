#include "tools/qmservice/http_layer.h"

#include <array>

#include "phone/lib/text/percent_decode.h"
#include "platform/session_cookies.h"
#include "tools/qmservice/account_book.h"
#include "tools/qmservice/cookie_header.h"
#include "tools/qmservice/fault_plan.h"
#include "tools/qmservice/pages.h"
#include "tools/qmservice/response.h"

namespace qmservice {
namespace {

// The comparison is exact and case-sensitive, so "get" is unknown and ends in a 400.
bool known_method(std::string_view method) {
  static constexpr std::array<std::string_view, 9> kMethods{"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                            "CONNECT", "OPTIONS", "TRACE", "PATCH"};
  for (std::string_view known : kMethods) {
    if (known == method) return true;
  }
  return false;
}

Answer make(Response response, Fault fault = Fault::None) {
  return Answer{response.status, response.bytes(), fault};
}

Response page(int status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

}  // namespace

HttpLayer::HttpLayer(AccountBook& accounts, FaultPlan& faults, std::size_t oversize_bytes)
    : accounts_(accounts), faults_(faults), oversize_bytes_(oversize_bytes) {}

Answer HttpLayer::answer(const Request& request) {
  // A request line or a head that does not parse is answered without touching
  // the plan.
  const bool well_formed = known_method(request.method) &&
                           (request.version == "HTTP/1.0" || request.version == "HTTP/1.1") &&
                           request.headers_well_formed;
  if (!well_formed) return make(page(400, status_page(400)));
  if (faults_.take(Fault::ErrorPage)) return make(page(500, server_error_page()), Fault::ErrorPage);
  const bool get = request.method == "GET" || request.method == "HEAD";
  Answer answer;
  if (get && request.path == "/login.php") {
    answer = login(request);
  } else if (get && request.path == "/feed.php") {
    answer = feed(request);
  } else {
    return make(page(404, status_page(404)));
  }
  if (request.method == "HEAD") {
    // The same headers, without the body.
    const auto end = answer.bytes.find("\r\n\r\n");
    if (end != std::string::npos) answer.bytes.resize(end + 4);
  }
  return answer;
}

Answer HttpLayer::login(const Request& request) {
  const std::string email = request.query_value("email");
  const std::string password = request.query_value("pass");
  // Checked before the plan is asked, so a login with wrong credentials does not take the
  // LoginWithoutCookies fault.
  if (!accounts_.credentials_valid(email, password)) return make(page(200, login_failed_page()));
  // The session is left as it was: the agent keeps its earlier cookies.
  if (faults_.take(Fault::LoginWithoutCookies)) return make(page(200, login_ok_page()), Fault::LoginWithoutCookies);
  const std::optional<Cookies> cookies = accounts_.login(email, password);
  // login() can still return nothing after the check above, so its result is tested before it is
  // dereferenced.
  if (!cookies) return make(page(200, login_failed_page()));
  Response response = page(200, login_ok_page());
  response.cookies = {QM_COOKIE_PASS "=" + cookies->remixpass + "; path=/",
                      QM_COOKIE_MID "=" + cookies->remixmid + "; path=/",
                      QM_COOKIE_CHK "=" + cookies->remixchk + "; path=/",
                      QM_COOKIE_SID "=" + cookies->remixsid + "; path=/"};
  return make(std::move(response));
}

Answer HttpLayer::feed(const Request& request) {
  CookieJar jar;
  // A request may carry several Cookie headers; they all go into one jar before the session is
  // looked up.
  for (std::string_view value : request.headers_named("cookie")) parse_cookie_header(value, jar);
  std::optional<FeedView> view = accounts_.session(jar);
  // Cookie values are not form-encoded, but a client may still have
  // escaped the e-mail as it did in the login query.
  if (!view) {
    if (const auto it = jar.find(QM_COOKIE_EMAIL); it != jar.end() && it->second.find('%') != std::string::npos) {
      it->second = phone::percent_decode(it->second, false);
      view = accounts_.session(jar);
    }
  }
  if (!view) return make(page(403, session_error_page()));
  // Reached only with a valid session, so a refused request does not take the Oversize fault.
  if (faults_.take(Fault::Oversize)) return make(page(200, oversize_feed_page(*view, oversize_bytes_)), Fault::Oversize);
  return make(page(200, feed_page(*view)));
}

}  // namespace qmservice
