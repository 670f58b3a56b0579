// The live page's API without a browser: a live run in this process, its
// clock paused and moved by the test, driven over loopback HTTP.
#include <gmock/gmock.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/long_cookie_service.h"
#include "tests/secret_leaks.h"
#include "tools/qmphone/live/serve.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/service_link.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// No service, account, script or log is set here: a test that wants one adds it to its own copy.
// The serve address is left open too, and LiveRun fills it in.
qmphone::RunOptions base_options() {
  qmphone::RunOptions o;
  o.images = QM_IMAGE_DIR;
  o.assets = QM_ASSET_DIR;
  return o;
}

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte log comparison needs. A
// file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loopback socket spoken to byte by byte, for what a client library
// would not do: send half a request, or none, or a POST without a body.
class RawSocket {
 public:
  // A failed connect does not throw. It leaves connected_ false, and the test then sees it as a
  // send that returns false.
  explicit RawSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawSocket() { ::close(fd_); }
  // The destructor closes fd_, so a copy would close the same descriptor twice. Tests that need
  // many sockets hold them through unique_ptr.
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a connection the peer has closed into a false result; without it
  // SIGPIPE would end the whole test process. A partial write counts as a failure too.
  bool send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // Reads until `want` has come, the peer closed, or `wait` passed.
  std::string read_until(const std::string& want, std::chrono::milliseconds wait) {
    // The end is fixed once, before the loop, so a peer that sends a byte now and then cannot
    // stretch the wait.
    const auto end = std::chrono::steady_clock::now() + wait;
    // The search runs over everything received since the socket was opened, not just this call's
    // bytes. Text that an earlier call already took in satisfies it at once, without touching the
    // socket.
    while (got_.find(want) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      // The check for time left has to come before poll, because a negative timeout would make
      // poll wait without limit.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value an error such as a reset; both count as
      // closed.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got_.append(buf, static_cast<std::size_t>(n));
    }
    return got_;
  }
  // Whether the peer closes the connection within `wait`.
  bool closed_within(std::chrono::milliseconds wait) {
    // A zero byte followed by a word does not turn up in the server's text, so the read goes on
    // until the peer closes or the time is up. The string is built from a character count because
    // a literal that starts with a zero byte would end there.
    read_until(std::string(1, '\0') + "never", wait);
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string got_;
};

// A live run in a thread of its own (the phone's thread), started paused.
class LiveRun {
 public:
  // Starts serve() in thread_ and blocks until the server has given its URL or serve() has
  // returned. A test must check up() before it sends requests, since client_ is made only when a
  // URL came.
  explicit LiveRun(qmphone::RunOptions options, qmphone::live::ApiServer::Limits limits = {})
      : options_(std::move(options)) {
    // Port 0 lets the system pick a free port, so several runs can exist side by side. The real
    // number is read back from the URL.
    if (!options_.serve) options_.serve = qmphone::ServeAddress{"127.0.0.1", 0};
    std::promise<std::string> ready;
    auto url = ready.get_future();
    // The promise is moved into the thread's closure, which outlives the serve() call, so the
    // ready hook can refer to it. The lambda is mutable because set_value changes the promise.
    thread_ = std::thread([this, limits, ready = std::move(ready)]() mutable {
      qmphone::live::ServeHooks hooks;
      hooks.start_paused = true;
      hooks.interrupted = &interrupted_;
      hooks.limits = limits;
      // Records whether the hook has fulfilled the promise: a second set_value on the same promise
      // would throw.
      bool told = false;
      hooks.ready = [&](const std::string& u) {
        told = true;
        ready.set_value(u);
      };
      status_ = qmphone::live::serve(options_, out_, err_, in_, hooks);
      // A run that ends without becoming ready, for instance on a bad option, reports an empty
      // URL. The constructor then returns with port_ still 0, and up() is false.
      if (!told) ready.set_value("");
    });
    url_ = url.get();
    if (url_.empty()) return;
    // http://127.0.0.1:PORT/#TOKEN
    const auto colon = url_.rfind(':');
    port_ = std::stoi(url_.substr(colon + 1));
    token_ = url_.substr(url_.find('#') + 1);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(30, 0);
  }
  ~LiveRun() { end(); }

  // The exit status; the run ends on Ctrl-C if the page did not stop it.
  int end() {
    // Setting the flag does no harm to a run that the page has already stopped. The join makes
    // status_ readable here, as the run's thread writes it last. A second call, such as the
    // destructor's after a test's own, skips the join and returns the same status.
    interrupted_ = true;
    if (thread_.joinable()) thread_.join();
    return status_;
  }

  bool up() const { return port_ != 0; }
  const std::string& token() const { return token_; }
  int port() const { return port_; }
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + token_}}; }

  httplib::Result get(const std::string& path) { return client_->Get(path.c_str(), auth()); }
  // The result is false when no answer came at all; a refusal is a true result with its status in
  // it.
  httplib::Result post(const std::string& path, const json& body) {
    return client_->Post(path.c_str(), auth(), body.dump(), "application/json");
  }
  // Posts and insists on 200.
  json must(const std::string& path, const json& body) {
    auto r = post(path, body);
    // EXPECT is used because gtest's ASSERT macros can only return from void functions. With no
    // answer the caller gets a null value, and a body that is not JSON gives a discarded value
    // instead of an exception.
    EXPECT_TRUE(r) << path;
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << path << " " << body.dump() << ": " << r->body;
    return json::parse(r->body, nullptr, false);
  }
  json state() { return json::parse(get("/api/state")->body); }
  // The blank line that ends the headers is left out, so the caller adds "\r\n" when the head is
  // complete.
  std::string request_head(const std::string& method, const std::string& path) const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nAuthorization: Bearer " + token_ + "\r\n";
  }
  // The event stream's text, from the start until `done` says it has enough.
  std::string events(const httplib::Headers& headers, const std::function<bool(const std::string&)>& done) {
    // The stream holds its connection until `done` is satisfied, so it gets a client of its own
    // and client_ stays free for other requests.
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    std::string got;
    c.Get(("/api/events?token=" + token_).c_str(), headers, [&](const char* data, std::size_t n) {
      // `done` is given the whole text so far, because one event may arrive split over several
      // chunks. Returning false from the receiver makes the library cancel the request, so its
      // result is an error by design and is not looked at.
      got.append(data, n);
      return !done(got);
    });
    return got;
  }
  // Waits, on the event stream, for a state `want` says yes to.
  json wait_state(const std::function<bool(const json&)>& want) {
    json found;
    events({}, [&](const std::string& text) {
      // The newest state the stream has given in full.
      const auto at = text.rfind("event: state\ndata: ");
      // 19 is the length of "event: state\ndata: ": 12 characters, a line feed and 6 more. Until
      // the data line's own line feed has come, the JSON may be cut short, so the search waits for
      // more.
      const auto end = at == std::string::npos ? at : text.find('\n', at + 19);
      if (end == std::string::npos) return false;
      auto s = json::parse(text.substr(at + 19, end - at - 19), nullptr, false);
      if (!s.is_discarded() && want(s)) found = s;
      // The stopped event ends the wait as well, or a run that ended early would leave it hanging
      // until the read timeout. In that case the result is null, and a caller's comparison with a
      // tick fails.
      return !found.is_null() || text.find("event: stopped") != std::string::npos;
    });
    return found;
  }
  httplib::Client& client() { return *client_; }
  // Call this only after end(): until the join, the run's thread may still be writing to out_.
  std::string out() const { return out_.str(); }

 private:
  qmphone::RunOptions options_;
  // Written by the test's thread and read by the run's through hooks.interrupted, hence atomic.
  std::atomic<bool> interrupted_{false};
  std::ostringstream out_, err_;
  std::istringstream in_;
  // Stays -1 until serve() returns, so a run that has not finished cannot look like a clean exit.
  int status_ = -1;
  std::thread thread_;
  std::string url_, token_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
};

// Gives each test a directory of its own under the system's temporary path, with a random number
// in its name so that test processes running together do not share files.
class LiveApi : public ::testing::Test {
 protected:
  LiveApi() {
    std::mt19937_64 rng{std::random_device{}()};
    dir_ = fs::temp_directory_path() / ("qm-live-api-" + std::to_string(rng()));
    fs::create_directories(dir_);
  }
  ~LiveApi() override {
    // The error_code form does not throw on a file system error, which matters in a destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// Takes the state, the log and the script as text, sends a table of requests that must each be
// refused with a given status and reason, and then compares the three texts again. A refusal that
// moved the clock, logged a line or recorded an action would show as a difference.
TEST_F(LiveApi, RefusedRequestsChangeNothing) {
  LiveRun run(base_options());
  ASSERT_TRUE(run.up());
  // Some time passes first, so that the snapshots hold a run in progress. After that the clock is
  // paused, and nothing but a request could change them.
  run.must("/api/clock", {{"advance", "5s"}});
  const auto before_state = run.get("/api/state")->body;
  const auto before_log = run.get("/api/log.jsonl")->body;
  const auto before_script = run.get("/api/run.script")->body;

  const std::string bearer = "Bearer " + run.token();
  const std::string host = "127.0.0.1:" + std::to_string(run.port());
  struct Case {
    std::string method, path;
    httplib::Headers headers;
    std::string body;
    int status;
    std::string reason;  // in the answer's error
  } cases[] = {
      {"GET", "/api/state", {}, "", 403, "forbidden"},
      {"GET", "/api/state", {{"Authorization", "Bearer nope"}}, "", 403, "forbidden"},
      {"GET", "/api/state", {{"Authorization", bearer}, {"Host", "rebound.example:" + std::to_string(run.port())}}, "", 403, "Host"},
      {"GET", "/", {{"Host", "rebound.example"}}, "", 403, "Host"},
      {"POST", "/api/action", {}, R"({"line": "key left-soft"})", 403, "forbidden"},
      {"GET", "/api/events?token=nope", {}, "", 403, "forbidden"},
      {"GET", "/api/action", {{"Authorization", bearer}}, "", 405, "POST"},
      {"GET", "/api/clock", {{"Authorization", bearer}}, "", 405, "POST"},
      {"GET", "/api/stop", {{"Authorization", bearer}}, "", 405, "POST"},
      {"POST", "/api/state", {{"Authorization", bearer}}, "{}", 405, "GET"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "key nosuch"})", 400, "unknown key 'nosuch'"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "fly away"})", 400, "unknown action 'fly'"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "peer counters messages=-1"})", 400, "bad value"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "key up\nkey down"})", 400, "line break"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "# nothing"})", 400, "no action"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": 5})", 400, "expected"},
      {"POST", "/api/action", {{"Authorization", bearer}}, "not json", 400, "expected a JSON object"},
      // The editor's limits: the refresh period is 1..100 minutes.
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "edit Время обновления(мин.)=0"})", 400, "1..100"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "edit Нет такого=1"})", 400, "edit:"},
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "shot here"})", 400, "--screenshots"},
      // As a script's start of a program that is not there is refused.
      {"POST", "/api/action", {{"Authorization", bearer}}, R"({"line": "start nosuchprogram"})", 400,
       "start: no program nosuchprogram is installed"},
      {"PUT", "/api/action", {{"Authorization", bearer}}, R"({"line": "key up"})", 405, "POST"},
      {"DELETE", "/api/stop", {{"Authorization", bearer}}, "", 405, "POST"},
      {"PUT", "/api/state", {{"Authorization", bearer}}, "{}", 405, "GET"},
      {"POST", "/api/clock", {{"Authorization", bearer}}, R"({"until": "lunch"})", 400, "unknown point 'lunch'"},
      {"POST", "/api/clock", {{"Authorization", bearer}}, R"({"run": "soon"})", 400, "bad duration"},
      {"POST", "/api/clock", {{"Authorization", bearer}}, R"({"speed": "x7"})", 400, "unknown speed"},
      {"POST", "/api/clock", {{"Authorization", bearer}}, R"({"advance": "soon"})", 400, "bad duration"},
      {"POST", "/api/clock", {{"Authorization", bearer}}, R"({"pause": true, "speed": "1"})", 400, "expected one of"},
      {"POST", "/api/clock", {{"Authorization", bearer}}, R"({"rewind": "yesterday"})", 400, "bad rewind 'yesterday'"},
      // One process holds the page's server and the phone here: no copy of it can be taken.
      {"POST", "/api/clock", {{"Authorization", bearer}}, R"({"rewind": "0s"})", 409, "rewind needs the runner's own process"},
      {"GET", "/api/nothing", {{"Authorization", bearer}}, "", 404, "not found"},
  };
  for (const auto& c : cases) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = c.headers;
    // Headers is a multimap, so adding a Host unconditionally would send two in the cases that
    // bring a wrong one. Those keep theirs; the others get the true address and so reach the check
    // they are meant for.
    if (!req.has_header("Host")) req.headers.emplace("Host", host);
    req.body = c.body;
    if (!c.body.empty()) req.headers.emplace("Content-Type", "application/json");
    // The request is built by hand and sent as it is, since the table mixes methods, including PUT
    // and DELETE on paths that do not take them.
    auto r = run.client().send(req);
    ASSERT_TRUE(r) << c.method << " " << c.path;
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.path << " " << c.body << ": " << r->body;
    EXPECT_NE(r->body.find(c.reason), std::string::npos) << c.method << " " << c.path << " " << c.body << ": " << r->body;
  }
  EXPECT_EQ(run.get("/api/state")->body, before_state);
  EXPECT_EQ(run.get("/api/log.jsonl")->body, before_log);
  EXPECT_EQ(run.get("/api/run.script")->body, before_script);

  // The page's own files need no token and load nothing from elsewhere.
  for (const char* path : {"/", "/app.js", "/style.css"}) {
    auto r = run.client().Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body.find("http://"), std::string::npos) << path;
    EXPECT_EQ(r->body.find("https://"), std::string::npos) << path;
    EXPECT_EQ(r->body.find(run.token()), std::string::npos) << path;
  }
  auto icon = run.client().Get("/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  // A PNG file starts with the byte 0x89 and then the letters "PNG", so the comparison skips the
  // first byte.
  EXPECT_EQ(icon->body.substr(1, 3), "PNG");
  // A stop needs no body, nor even a length.
  RawSocket stop(run.port());
  // The added "\r\n" ends the headers with no Content-Length among them; a server that insisted on
  // a body would wait or refuse here.
  ASSERT_TRUE(stop.send(run.request_head("POST", "/api/stop") + "\r\n"));
  // Waiting for a word of the body means the status line before it has been received as well, and
  // read_until returns both.
  EXPECT_NE(stop.read_until("stopping", std::chrono::seconds(20)).find("HTTP/1.1 200"), std::string::npos);
  EXPECT_EQ(run.end(), qmphone::kExitClean);
}

TEST_F(LiveApi, TheClockMovesOnlyWhenTold) {
  LiveRun run(base_options());
  ASSERT_TRUE(run.up());
  auto s = run.state();
  EXPECT_TRUE(s["paused"].get<bool>());
  const auto tick = s["tick"].get<std::uint64_t>();
  // Two requests at different real times must report the same tick.
  EXPECT_EQ(run.state()["tick"], tick);  // paused: it holds
  run.must("/api/clock", {{"advance", "1m"}});
  // One minute is 13000 ticks, or 650 ticks for every 3 seconds, so whole minutes and half minutes
  // come out exact.
  EXPECT_EQ(run.state()["tick"].get<std::uint64_t>(), tick + 13000);
  s = run.state();
  // Without a pending timer the comparison below would be against null.
  ASSERT_FALSE(s["next_timer"].is_null());
  run.must("/api/clock", {{"to", "next-timer"}});
  EXPECT_EQ(run.state()["time"], s["next_timer"]);
  run.must("/api/clock", {{"speed", "100"}});
  EXPECT_EQ(run.state()["speed"], "x100");
  EXPECT_TRUE(run.state()["paused"].get<bool>());  // a speed is not a resume
  // The built-in peer's counters and the agent's come through the state.
  run.must("/api/action", {{"line", "peer counters messages=3 groups=+2"}});
  s = run.state();
  EXPECT_EQ(s["peer"]["counters"]["messages"], 3);
  // "=3" sets a counter and "=+2" adds to it: groups was 0, so it becomes 2.
  EXPECT_EQ(s["peer"]["counters"]["groups"], 2);
  // The peer's new count reaches the agent when the agent next fetches it, and a paused phone
  // fetches nothing by itself. So the clock is moved from timer to timer until the count arrives;
  // the bound of 20 turns a count that does not arrive into a failure instead of an endless loop.
  for (int i = 0; i < 20 && run.state()["agent_counters"]["messages"] != 3; ++i)
    run.must("/api/clock", {{"to", "next-timer"}});
  EXPECT_EQ(run.state()["agent_counters"]["messages"], 3);
  EXPECT_EQ(run.state()["programs"], json::array({"qmagent"}));
}

// What the page plays and shakes for: the sound's WAV file and the motor.
TEST_F(LiveApi, SoundsAndVibrationReachThePage) {
  LiveRun run(base_options());
  ASSERT_TRUE(run.up());
  // The sound has to be switched on before the peer's event is made, or the event would be
  // announced without one.
  run.must("/api/action", {{"line", "edit Оповещения/Звук=1"}});
  run.must("/api/action", {{"line", "peer counters events=+1"}});
  for (int i = 0; i < 20 && run.state()["sounds_played"] == 0; ++i) run.must("/api/clock", {{"to", "next-timer"}});
  const auto s = run.state();
  // An ASSERT, because the requests below rely on exactly one sound: number 0 exists and number 1
  // gives 404.
  ASSERT_EQ(s["sounds_played"], 1) << s.dump();
  EXPECT_GE(s["vibration"]["buzzes"].get<int>(), 1) << s.dump();
  auto wav = run.get("/api/sound/0");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->status, 200);
  EXPECT_EQ(wav->get_header_value("Content-Type"), "audio/wav");
  // A WAV file is a RIFF container, whose first four bytes are these letters.
  EXPECT_EQ(wav->body.substr(0, 4), "RIFF");
  EXPECT_EQ(run.get("/api/sound/1")->status, 404);
}

TEST_F(LiveApi, TheEventStreamCarriesLinesFramesAndTheEnd) {
  LiveRun run(base_options());
  ASSERT_TRUE(run.up());
  // The actions wait for the stream to be open, so that it sees the end.
  std::promise<void> open;
  // The first chunk received fulfils the promise, which shows that the server has accepted the
  // stream.
  auto opened = open.get_future();
  auto stream = std::async(std::launch::async, [&] {
    httplib::Client c("127.0.0.1", run.port());
    c.set_read_timeout(30, 0);
    std::string got;
    bool told = false;
    c.Get(("/api/events?token=" + run.token()).c_str(), [&](const char* data, std::size_t n) {
      got.append(data, n);
      // The flag keeps later chunks from setting the promise again, which would throw.
      if (!told) open.set_value(), told = true;
      return got.find("event: stopped") == std::string::npos;
    });
    // If the request failed before any data came, the waiting test is released at once instead of
    // after its 30 seconds, and fails on the missing events.
    if (!told) open.set_value();
    return got;
  });
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  run.must("/api/action", {{"line", "key left-soft"}});
  run.must("/api/clock", {{"advance", "2s"}});
  // The stop has to come before stream.get(): the reader leaves its loop on the stopped event, and
  // without one it would sit there until its read timeout.
  run.must("/api/stop", json::object());
  EXPECT_EQ(run.end(), qmphone::kExitClean);
  const auto got = stream.get();
  EXPECT_NE(got.find("event: lines\ndata: {\"lines\":[{\"kind\":"), std::string::npos) << got.substr(0, 2000);
  EXPECT_NE(got.find("{\"kind\":\"loader\""), std::string::npos);
  // An action sent by the page is logged as a script line, just as one read from a script file
  // would be.
  EXPECT_NE(got.find("script    key left-soft"), std::string::npos);
  EXPECT_NE(got.find("event: frame\n"), std::string::npos);
  EXPECT_NE(got.find("event: state\n"), std::string::npos);
  EXPECT_NE(got.find("event: stopped\n"), std::string::npos);
}

// Open streams and slow sockets take no thread that answers requests; past
// the bound a stream is refused, and a request that does not come whole in
// time is closed.
TEST_F(LiveApi, StreamsAndSlowSocketsLeaveRequestsAnswered) {
  qmphone::live::ApiServer::Limits limits;
  // The bound equals the number of streams opened below, so the next one is the first to be
  // refused.
  limits.streams = 64;
  limits.request_deadline = std::chrono::milliseconds(400);
  LiveRun run(base_options(), limits);
  ASSERT_TRUE(run.up());
  const std::string stream_request = "GET /api/events?token=" + run.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(run.port()) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawSocket>> streams, idle, trickling;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<RawSocket>(run.port()));
    ASSERT_TRUE(streams.back()->send(stream_request));
  }
  // Reading the first state event from each stream proves that all 64 places are taken before the
  // timing and the refusal are tested.
  for (auto& s : streams) ASSERT_NE(s->read_until("event: state", std::chrono::seconds(10)).find("HTTP/1.1 200"), std::string::npos);
  for (int i = 0; i < 16; ++i) {
    idle.push_back(std::make_unique<RawSocket>(run.port()));
    trickling.push_back(std::make_unique<RawSocket>(run.port()));
    // Half a request line: the server cannot yet tell what is asked. The idle sockets send nothing
    // at all.
    ASSERT_TRUE(trickling.back()->send("GET /api/sta"));
  }
  const auto asked = std::chrono::steady_clock::now();
  // At this point 64 streams and 32 slow sockets have been opened. If each held a thread that
  // answers requests, this one would wait for a deadline or for a stream to end.
  auto r = run.get("/api/state");
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(took, std::chrono::seconds(1));

  RawSocket one_more(run.port());
  ASSERT_TRUE(one_more.send(stream_request));
  EXPECT_NE(one_more.read_until("\r\n", std::chrono::seconds(10)).find("HTTP/1.1 503"), std::string::npos);
  // The slow ones are closed at their deadline, however they trickle.
  for (auto& s : trickling) {
    // One more byte must not start the deadline afresh. The result is ignored because the server
    // may have closed the socket already.
    s->send("t");
    EXPECT_TRUE(s->closed_within(std::chrono::seconds(5)));
  }
  for (auto& s : idle) EXPECT_TRUE(s->closed_within(std::chrono::seconds(5)));
  // A page that closes its stream makes room for another soon, also while
  // the paused phone has no news for it.
  streams.pop_back();
  bool room = false;
  // The server may take a moment to notice the close, so the request is repeated for up to 5
  // seconds. Each try uses a new socket that is closed again at the end of its turn.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5); !room && std::chrono::steady_clock::now() < end;) {
    RawSocket again(run.port());
    again.send(stream_request);
    room = again.read_until("\r\n", std::chrono::seconds(5)).find("HTTP/1.1 200") != std::string::npos;
  }
  EXPECT_TRUE(room);
}

// Every event has an id; a stream that comes back with the last one gets
// the lines after it, none twice.
TEST_F(LiveApi, AStreamThatComesBackGoesOnAfterItsLastEvent) {
  LiveRun run(base_options());
  ASSERT_TRUE(run.up());
  run.must("/api/clock", {{"advance", "2m"}});
  // Gathers the text of the log lines from each "lines" event in order and, if asked, the last
  // event's id. A pointer is used so that callers that do not need the id can pass null.
  auto lines_of = [](const std::string& text, std::string* last_id) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = text.find("event: lines\ndata: ", at)) != std::string::npos; ++at) {
      // The marker is again 19 characters long, and the JSON runs from there to the end of its
      // line.
      const auto start = at + 19, end = text.find('\n', start);
      const auto batch = json::parse(text.substr(start, end - start));
      for (const auto& l : batch["lines"]) lines.push_back(l["text"]);
    }
    const auto id = text.rfind("id: ");
    // Skips the 4 characters of "id: " and takes the rest of that line, so "id: 42" gives "42".
    if (last_id && id != std::string::npos) *last_id = text.substr(id + 4, text.find('\n', id) - id - 4);
    return lines;
  };
  // A blank line ends an event, so text ending in one holds whole events. Stopping earlier could
  // cut a lines event in the middle, and json::parse in lines_of would throw.
  auto has_state = [](const std::string& t) { return t.find("event: state\ndata: ") != std::string::npos && t.ends_with("\n\n"); };
  std::string id;
  const auto first = lines_of(run.events({}, has_state), &id);
  ASSERT_FALSE(first.empty());
  // The id counts the log lines sent so far: after 12 lines it is "12". That is what lets a
  // returning stream go on at the right line.
  EXPECT_EQ(id, std::to_string(first.size()));
  // Each event's first line is its id.
  const auto text = run.events({}, has_state);
  for (std::size_t at = 0; (at = text.find("event: ", at)) != std::string::npos; ++at) {
    // The character before "event: " is the line feed that ends the previous line, so the search
    // starts one further back to find that line's beginning. In "id: 5\nevent: ..." there is no
    // earlier line feed, and the previous line starts at 0.
    const auto line = text.rfind('\n', at - 2);
    EXPECT_EQ(text.substr(line == std::string::npos ? 0 : line + 1, 4), "id: ") << text.substr(0, at + 20);
  }

  run.must("/api/action", {{"line", "key down"}});
  run.must("/api/clock", {{"advance", "2m"}});
  const auto resumed = lines_of(run.events({{"Last-Event-ID", id}}, has_state), nullptr);
  // This stream names no last event in a header or in its query, so it starts from the first log
  // line. The first part and the resumed part joined together must equal it, which rules out both
  // gaps and repeats.
  const auto by_query = lines_of(run.events({}, has_state), nullptr);
  ASSERT_FALSE(resumed.empty());
  std::vector<std::string> joined = first;
  joined.insert(joined.end(), resumed.begin(), resumed.end());
  EXPECT_EQ(joined, by_query);
  EXPECT_TRUE(resumed.front().ends_with("script    key down")) << resumed.front();
  // A page that opens a new stream names the id in the query instead.
  httplib::Client c("127.0.0.1", run.port());
  std::string got;
  // The same id sent as `last` in the query must give the same lines as the header did.
  c.Get(("/api/events?token=" + run.token() + "&last=" + id).c_str(), [&](const char* d, std::size_t n) {
    got.append(d, n);
    return !has_state(got);
  });
  EXPECT_EQ(lines_of(got, nullptr), resumed);
}

// A run told to stop before its server's loop is under way still ends
// (the library's stop did nothing that early, and its loop waited for ever).
TEST_F(LiveApi, ARunStoppedAtOnceEnds) {
  // Several rounds, because which comes first, the stop or the server's loop, depends on thread
  // timing.
  for (int i = 0; i < 5; ++i) {
    auto options = base_options();
    options.serve = qmphone::ServeAddress{"127.0.0.1", 0};
    // Already true when serve() is called, so the run is told to stop before it has done anything.
    const std::atomic<bool> stop{true};
    auto ended = std::async(std::launch::async, [&] {
      std::ostringstream out, err;
      std::istringstream in;
      qmphone::live::ServeHooks hooks;
      hooks.interrupted = &stop;
      return qmphone::live::serve(options, out, err, in, hooks);
    });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
}

// Run to a point: the answer comes at once, the clock runs at full speed
// and pauses at the point; a pause ends it early.
TEST_F(LiveApi, RunsToAPointThenPauses) {
  LiveRun run(base_options());
  ASSERT_TRUE(run.up());
  // Both parts are needed: a run to a point is over when its target is cleared and the clock is
  // paused again.
  auto stopped = [](const json& s) { return s["paused"] == true && s["running_to"].is_null(); };
  auto last_feed_tick = [&] {
    const auto log = run.get("/api/log.jsonl")->body;
    // Finds the last feed request in the log, then cuts out the JSON line around it. If that is
    // the first line, rfind returns npos and adding 1 wraps to 0, the start of the log.
    const auto at = log.rfind("request sent: GET /feed.php");
    const auto line = log.substr(log.rfind('\n', at) + 1);
    return json::parse(line.substr(0, line.find('\n')))["tick"].get<std::uint64_t>();
  };
  auto top = [](const json& s) {
    for (const auto& w : s["windows"])
      if (w["focused"] == true) return w["kind"].get<std::string>() + " of " + w["program"].get<std::string>();
    return std::string("none");
  };

  const auto t0 = run.state()["tick"].get<std::uint64_t>();
  auto reply = run.must("/api/clock", {{"run", "30s"}});
  auto s = run.wait_state(stopped);
  // 30 seconds are 6500 ticks, half of a minute's 13000; the clock must stop exactly there though
  // it runs at full speed.
  EXPECT_EQ(s["tick"], t0 + 6500) << s.dump();

  run.must("/api/clock", {{"until", "poll"}});
  s = run.wait_state(stopped);
  // The pause falls on the very tick at which the request was logged, not on a later one.
  EXPECT_EQ(s["tick"], last_feed_tick());
  EXPECT_EQ(s["time"], "01:00.000");

  // The count is raised first so that the next poll has something to announce; the popup then
  // appears on the same tick as the poll that brought it.
  run.must("/api/action", {{"line", "peer counters messages=+1"}});
  run.must("/api/clock", {{"until", "popup"}});
  s = run.wait_state(stopped);
  EXPECT_EQ(top(s), "window of qmagent") << s.dump();
  EXPECT_EQ(s["tick"], last_feed_tick());

  run.must("/api/action", {{"line", "key left-soft"}});
  run.must("/api/clock", {{"until", "window"}});
  s = run.wait_state(stopped);
  EXPECT_EQ(top(s), "menu of qmagent") << s.dump();

  // A long run, paused at once: it ends there, and a speed is kept.
  run.must("/api/clock", {{"speed", "10"}});
  const auto t1 = run.state()["tick"].get<std::uint64_t>();
  run.must("/api/clock", {{"run", "24h"}});
  // The post returned while the run was still going on; a reply held back until the end would find
  // no target here.
  EXPECT_FALSE(run.state()["running_to"].is_null());
  run.must("/api/clock", {{"pause", true}});
  s = run.state();
  EXPECT_TRUE(stopped(s)) << s.dump();
  // A full day would be 13000 * 60 * 24 = 18720000 ticks. Fewer than that shows that the pause cut
  // the run short.
  EXPECT_LT(s["tick"].get<std::uint64_t>(), t1 + 13000ull * 60 * 24);
  EXPECT_EQ(s["speed"], "x10");
}

// The run as a script, replayed by the batch runner with the built-in
// peer, gives the same log byte for byte; neither shows the password.
TEST_F(LiveApi, TheRunsScriptReplaysTheSameLog) {
  const auto opening = dir_ / "opening.script";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the run reads it.
  std::ofstream(opening) << "# the opening scene\n0s peer counters friends=1\n20s key down\n";
  auto options = base_options();
  options.script = opening;
  std::string script, log, png;
  {
    LiveRun run(options);
    ASSERT_TRUE(run.up());
    // Goes past the 20s line of the opening script, so the run contains both scripted actions and
    // the page's own.
    run.must("/api/clock", {{"advance", "30s"}});
    run.must("/api/action", {{"line", "peer counters messages=+2"}});
    for (int i = 0; i < 6; ++i) run.must("/api/clock", {{"to", "next-timer"}});
    run.must("/api/action", {{"line", "key left-soft"}});
    run.must("/api/clock", {{"advance", "3s"}});
    run.must("/api/action", {{"line", "key red"}});
    run.must("/api/action", {{"line", "edit Время обновления(мин.)=2"}});
    run.must("/api/action", {{"line", "edit Пароль=quill-demo-7"}});
    run.must("/api/action", {{"line", "network off"}});
    run.must("/api/clock", {{"advance", "1m"}});
    run.must("/api/action", {{"line", "network on"}});
    run.must("/api/action", {{"line", "ipc fetch"}});
    run.must("/api/clock", {{"advance", "2m"}});
    run.must("/api/action", {{"line", "drive 4 read-only"}});
    run.must("/api/clock", {{"advance", "10s"}});
    // The clock is paused, so the script and the log describe the same stretch of time. They are
    // fetched before the stop, as there is no server to ask afterwards.
    script = run.get("/api/run.script")->body;
    log = run.get("/api/log.jsonl")->body;
    png = run.get("/api/screen.png")->body;
    run.must("/api/stop", json::object());
    EXPECT_EQ(run.end(), qmphone::kExitClean);
  }
  EXPECT_EQ(png.substr(1, 3), "PNG");
  for (const auto& text : {script, log}) EXPECT_EQ(text.find(qmphone::kDemoPassword), std::string::npos) << text;
  EXPECT_NE(script.find("0s peer counters friends=1\n20s key down\n"), std::string::npos) << script;
  // The password's line stands as *** in the script, so the replay types
  // the real one in its place, as the script's comment says.
  const auto stars = script.find("=***");
  ASSERT_NE(stars, std::string::npos) << script;
  // Keeps everything up to and including the "=", puts the password in, and continues at that
  // line's end, which drops the stars.
  const auto replay_text = script.substr(0, stars + 1) + qmphone::kDemoPassword + script.substr(script.find('\n', stars));

  const auto for_at = script.rfind("--for ");
  ASSERT_NE(for_at, std::string::npos);
  // Takes what follows "--for " (6 characters) up to the end of its line. It is the length of the
  // live run, and the replay needs the same one to end at the same point.
  const auto length = script.substr(for_at + 6, script.find('\n', for_at) - for_at - 6);
  const auto file = dir_ / "run.script";
  std::ofstream(file, std::ios::binary) << replay_text;
  auto replay = base_options();
  replay.script = file;
  replay.run_for = qmphone::parse_duration(length);
  // An unreadable length gives no value; a replay without an end to run to would not be
  // comparable.
  ASSERT_TRUE(replay.run_for) << length;
  replay.log = dir_ / "replay.jsonl";
  std::ostringstream out, err;
  std::istringstream in;
  EXPECT_EQ(qmphone::run(replay, out, err, in), qmphone::kExitClean) << err.str();
  const auto replayed = slurp(dir_ / "replay.jsonl");
  // Two empty logs would also be equal, so a minimum length makes the comparison below mean
  // something.
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 20);
  EXPECT_EQ(replayed, log) << "script:\n" << replay_text;
}

// A service's cookies, with bytes in them that end other texts, reach no
// part of the page: the lines of the event stream, the state, the settings,
// and the downloads (the log, the run as a script).
TEST_F(LiveApi, NoPieceOfACookieReachesThePageOrItsDownloads) {
  const struct {
    const char* name;
    const char* spread;
  } cases[] = {
      {"a blank, quotes, '<', '>' and '&'", " \"'<>&"},
      {"a tab, which the agent does not take", "\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::LongCookieService service(c.spread);
    ASSERT_TRUE(service.ok());
    auto options = base_options();
    // The agent talks to this test's own service instead of the built-in peer, so that the cookies
    // in play are known.
    options.service = qmphone::ServiceEndpoint{"127.0.0.1", service.port()};
    options.account = qmphone::Account{"tester@example.org", "Live-Password-31"};
    options.trace = true;
    LiveRun run(options);
    ASSERT_TRUE(run.up());
    auto stream = std::async(std::launch::async, [&] {
      httplib::Client client("127.0.0.1", run.port());
      client.set_read_timeout(30, 0);
      std::string got;
      client.Get(("/api/events?token=" + run.token()).c_str(), [&](const char* data, std::size_t n) {
        got.append(data, n);
        return got.find("event: stopped") == std::string::npos;
      });
      return got;
    });
    for (int i = 0; i < 6; ++i) run.must("/api/clock", {{"to", "next-timer"}});
    run.must("/api/clock", {{"advance", "2m"}});
    // Cookies come with a login; without one there would be nothing to leak and the search would
    // prove nothing.
    EXPECT_GE(service.logins(), 1);
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const char* path : {"/api/state", "/api/settings", "/api/log.jsonl", "/api/run.script"})
      outputs.emplace_back(path, run.get(path)->body);
    run.must("/api/stop", json::object());
    EXPECT_EQ(run.end(), qmphone::kExitClean);
    // The reader returns on the stopped event, so its text is taken after the stop. The terminal's
    // text likewise has to wait for end().
    outputs.emplace_back("the event stream", stream.get());
    outputs.emplace_back("the terminal", run.out());
    // Collected after the run has ended, so that they include what the service gave out up to
    // then. The account's password is searched for as well.
    std::vector<std::string> secrets = service.cookie_values();
    secrets.emplace_back("Live-Password-31");
    for (const auto& [name, text] : outputs) {
      EXPECT_THAT(qmtest::leaks(secrets, text), ::testing::IsEmpty()) << name;
    }
    // The last output is the terminal's. Finding the login request in it shows that the text
    // searched was a real record of the exchange and not an empty string.
    EXPECT_NE(outputs.back().second.find("request sent: GET /login.php"), std::string::npos) << outputs.back().second;
  }
}

}  // namespace
