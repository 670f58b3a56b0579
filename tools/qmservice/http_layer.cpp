#include "tools/qmservice/http_layer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "tools/qmservice/account_book.h"
#include "tools/qmservice/cookie_header.h"
#include "tools/qmservice/fault_plan.h"
#include "tools/qmservice/pages.h"

namespace qmservice {
namespace {

constexpr const char* kHtml = "text/html; charset=windows-1251";

// One request in, one answer out, all in memory.
class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view input) : input_(input) {}

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, input_.size() - position_);
    std::memcpy(ptr, input_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    output_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string take_output() { return std::move(output_); }

 private:
  std::string_view input_;
  std::size_t position_ = 0;
  std::string output_;
};

}  // namespace

namespace {

// The request being answered on this thread, as it came.
thread_local std::string_view current_head;

// Values of the header `name` (lower case) in a raw request head.
std::vector<std::string_view> raw_header_values(std::string_view head, std::string_view name) {
  std::vector<std::string_view> out;
  std::size_t at = head.find('\n');  // past the request line
  while (at != std::string_view::npos && at + 1 < head.size()) {
    std::size_t begin = at + 1;
    std::size_t end = head.find('\n', begin);
    std::string_view line = head.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto colon = line.find(':');
    if (colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon; ++i) same = same && std::tolower(static_cast<unsigned char>(line[i])) == name[i];
      if (same) out.push_back(line.substr(colon + 1));
    }
    at = end;
  }
  return out;
}

}  // namespace

// process_request is the protected entry that httplib's own socket loop
// calls per request; using it keeps all of httplib's request parsing and
// percent-decoding while the front door owns the socket.
class HttpLayer::Server final : public httplib::Server {
 public:
  Server(AccountBook& accounts, FaultPlan& faults, std::size_t oversize_bytes)
      : accounts_(accounts), faults_(faults), oversize_bytes_(oversize_bytes) {
    set_keep_alive_max_count(1);
    set_payload_max_length(64 * 1024);
    set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      if (!faults_.take(Fault::ErrorPage)) return HandlerResponse::Unhandled;
      res.status = 500;
      res.set_content(server_error_page(), kHtml);
      return HandlerResponse::Handled;
    });
    Get("/login.php", [this](const httplib::Request& req, httplib::Response& res) { login(req, res); });
    Get("/feed.php", [this](const httplib::Request& req, httplib::Response& res) { feed(req, res); });
    // httplib's own errors (400, 404, ...) come without a body.
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return HandlerResponse::Unhandled;
      res.set_content(status_page(res.status), kHtml);
      return HandlerResponse::Handled;
    }));
  }

  std::string answer(std::string_view head) {
    // httplib wants CR LF; a bare LF, which HTTP lets servers accept, is
    // given its CR here.
    std::string lines;
    lines.reserve(head.size() + 16);
    for (std::size_t i = 0; i < head.size(); ++i) {
      if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) lines += '\r';
      lines += head[i];
    }
    MemoryStream stream(lines);
    bool closed = false;
    current_head = lines;
    process_request(stream, /*close_connection=*/true, closed, [](httplib::Request&) {});
    current_head = {};
    std::string out = stream.take_output();
    // httplib always writes an HTTP/1.1 status line; this service speaks 1.0.
    static constexpr std::string_view kVersion = "HTTP/1.1 ";
    if (out.compare(0, kVersion.size(), kVersion) == 0) out[7] = '0';
    return out;
  }

 private:
  void login(const httplib::Request& req, httplib::Response& res) {
    const std::string email = req.get_param_value("email");
    const std::string password = req.get_param_value("pass");
    if (!accounts_.credentials_valid(email, password)) {
      res.set_content(login_failed_page(), kHtml);
      return;
    }
    // The session is left as it was: the agent keeps its earlier cookies.
    if (faults_.take(Fault::LoginWithoutCookies)) {
      res.set_content(login_ok_page(), kHtml);
      return;
    }
    const std::optional<Cookies> cookies = accounts_.login(email, password);
    if (!cookies) {
      res.set_content(login_failed_page(), kHtml);
      return;
    }
    res.set_header("Set-Cookie", "remixpass=" + cookies->remixpass + "; path=/");
    res.set_header("Set-Cookie", "remixmid=" + cookies->remixmid + "; path=/");
    res.set_header("Set-Cookie", "remixchk=" + cookies->remixchk + "; path=/");
    res.set_header("Set-Cookie", "remixsid=" + cookies->remixsid + "; path=/");
    res.set_content(login_ok_page(), kHtml);
  }

  void feed(const httplib::Request& req, httplib::Response& res) {
    // httplib percent-decodes header values; cookies are read from the
    // request as it came, as a server reads them.
    (void)req;
    CookieJar jar;
    for (std::string_view value : raw_header_values(current_head, "cookie")) parse_cookie_header(value, jar);
    std::optional<FeedView> view = accounts_.session(jar);
    // Cookie values are not form-encoded, but a client may still have
    // escaped the e-mail as it did in the login query.
    if (!view) {
      if (const auto it = jar.find("remixemail"); it != jar.end() && it->second.find('%') != std::string::npos) {
        it->second = httplib::detail::decode_url(it->second, false);
        view = accounts_.session(jar);
      }
    }
    if (!view) {
      res.status = 403;
      res.set_content(session_error_page(), kHtml);
      return;
    }
    if (faults_.take(Fault::Oversize)) {
      res.set_content(oversize_feed_page(*view, oversize_bytes_), kHtml);
      return;
    }
    res.set_content(feed_page(*view), kHtml);
  }

  AccountBook& accounts_;
  FaultPlan& faults_;
  std::size_t oversize_bytes_;
};

HttpLayer::HttpLayer(AccountBook& accounts, FaultPlan& faults, std::size_t oversize_bytes)
    : server_(std::make_unique<Server>(accounts, faults, oversize_bytes)) {}

HttpLayer::~HttpLayer() = default;

std::string HttpLayer::answer(std::string_view head) { return server_->answer(head); }

}  // namespace qmservice
