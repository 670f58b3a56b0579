/*
 * Serves the live page and its API over HTTP. Requests run on the server's own threads and do not
 * touch the phone: reads are answered from the shared view, while commands are parsed here, pushed
 * on the queue and answered when their future is ready or a wait runs out. A guard looks at each
 * request before its route does. start() binds first, builds the guard from the bound port,
 * registers the routes and only then listens; stop() ends the connections and joins the listening
 * thread.
 */
#include "tools/qmphone/live/api_server.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/qmphone/duration.h"
#include "tools/qmphone/live/action_line.h"
#include "tools/qmphone/live/bounded_server.h"
#include "tools/qmphone/live/connection_threads.h"
#include "tools/qmphone/live/event_stream.h"
#include "tools/qmphone/live/favicon.h"
#include "tools/qmphone/live/recording_api.h"
#include "tools/qmphone/live/request_guard.h"
#include "tools/qmphone/live/rewind_target.h"
#include "tools/qmphone/live/web_files.h"

namespace qmphone::live {

namespace {

using httplib::Request;
using httplib::Response;

// How long a request waits for the phone's loop to take its command. The
// loop takes commands at least every tenth of a second; this is far more.
constexpr auto kReplyWait = std::chrono::seconds(20);
// A rewind answers when the phone stands at its target; one that takes
// longer answers 202 and the state tells where the phone is going.
constexpr auto kRewindWait = std::chrono::seconds(5);
constexpr std::size_t kLargestBody = 16 * 1024;

std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void json(Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

void error(Response& res, int status, const std::string& why) { json(res, status, dump({{"error", why}})); }

// Waits for the command's answer and passes on its status and body. A 503 says only that no answer
// came in time: nothing here takes the command back from the queue, so it may still be carried
// out.
void wait_reply(std::future<Reply> future, Response& res) {
  if (future.wait_for(kReplyWait) != std::future_status::ready) {
    error(res, 503, "the phone did not take the command in time");
    return;
  }
  auto reply = future.get();
  json(res, reply.status, reply.body);
}

// Parses with exceptions turned off, so malformed text gives a discarded value and not a throw. On
// failure the 400 answer is already written, and the caller has only to return.
std::optional<nlohmann::json> body_object(const Request& req, Response& res, const char* example) {
  auto j = nlohmann::json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error(res, 400, std::string("expected a JSON object such as ") + example);
    return std::nullopt;
  }
  return j;
}

// A file the view spools, after its prefix, as a download read from disk
// a piece at a time: the log of a long run is large.
void spool_download(Response& res, SpoolSnapshot snap, const char* type, const char* name) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Disposition", std::string("attachment; filename=\"") + name + "\"");
  // Shared because the library keeps the provider in a std::function, which must be copyable, and
  // a file stream is not.
  auto in = std::make_shared<std::ifstream>(snap.path, std::ios::binary);
  // The length is fixed by the snapshot, so what is appended to the file during the download is
  // not sent.
  const auto length = snap.prefix.size() + snap.size;
  res.set_content_provider(length, type, [in, snap = std::move(snap)](std::size_t offset, std::size_t length,
                                                                        httplib::DataSink& sink) {
    // The library calls again with a higher offset until the whole length is sent. With a prefix
    // of 100 bytes, offset 40 sends at most the 60 bytes left of it, and offset 100 starts at byte
    // 0 of the file.
    if (offset < snap.prefix.size()) {
      const auto n = std::min(length, snap.prefix.size() - offset);
      return sink.write(snap.prefix.data() + offset, n);
    }
    char chunk[64 * 1024];
    const auto n = std::min(length, sizeof chunk);
    in->seekg(static_cast<std::streamoff>(offset - snap.prefix.size()));
    in->read(chunk, static_cast<std::streamsize>(n));
    // A short read ends the transfer, because the promised length can no longer be met.
    if (in->gcount() != static_cast<std::streamsize>(n)) return false;
    return sink.write(chunk, n);
  });
}

// Counts an open stream for as long as its answer lives.
class StreamSlot {
 public:
  // Takes over a count that the caller has already raised; the constructor does not raise it, the
  // destructor lowers it.
  explicit StreamSlot(std::atomic<int>& open) : open_(open) {}
  ~StreamSlot() { --open_; }
  StreamSlot(const StreamSlot&) = delete;
  StreamSlot& operator=(const StreamSlot&) = delete;

 private:
  std::atomic<int>& open_;
};

const char* kClockUsage =
    R"(expected one of {"pause": true|false}, {"speed": "1"|"10"|"100"|"max"}, {"advance": "1m"}, {"to": "next-timer"}, )"
    R"({"run": "10m"}, {"until": "poll"|"popup"|"window"}, {"rewind": "5m"|"05:00"|"-2m"|"-1 event"})";

// The clock's command in a request's body, or why it is not one.
std::variant<DoClock, std::string> parse_clock(const nlohmann::json& body) {
  // Exactly one key is allowed, so a body cannot ask for two commands whose order would be
  // unclear.
  if (body.size() != 1) return std::string(kClockUsage);
  const auto entry = body.begin();
  const std::string key = entry.key();
  const nlohmann::json& value = entry.value();
  DoClock c{};
  // Shared by "advance" and "run", which differ only in their verb. "1m" becomes 60,000 ms and
  // then ticks; a zero duration is refused like a malformed one.
  auto duration = [&](ClockVerb verb) -> std::variant<DoClock, std::string> {
    auto d = parse_duration(value.get<std::string>());
    if (!d || d->count() == 0) return "bad duration '" + value.get<std::string>() + "': use forms like 1m, 30s";
    c.verb = verb;
    c.ticks = ticks_of(*d);
    return c;
  };
  // Each branch tests the key and the value's type together, so {"pause": 1} falls through to the
  // usage text and get() is not called on a wrong type.
  if (key == "pause" && value.is_boolean()) {
    c.verb = value.get<bool>() ? ClockVerb::kPause : ClockVerb::kResume;
  } else if (key == "speed" && value.is_string()) {
    c.verb = ClockVerb::kSpeed;
    // The text is passed on as given; whether it names a known speed is not tested here.
    c.speed = value.get<std::string>();
  } else if (key == "advance" && value.is_string()) {
    return duration(ClockVerb::kAdvance);
  } else if (key == "run" && value.is_string()) {
    // No type test is needed for "to" below: a value that is not a string simply compares unequal.
    return duration(ClockVerb::kRunFor);
  } else if (key == "to" && value == "next-timer") {
    c.verb = ClockVerb::kNextTimer;
  } else if (key == "rewind" && value.is_string()) {
    auto ask = parse_rewind(value.get<std::string>());
    if (auto* why = std::get_if<std::string>(&ask)) return *why;
    c.verb = ClockVerb::kRewind;
    // The kind of rewind and its number travel together, as the number can only be read in the
    // light of the kind.
    c.rewind = std::get<RewindAsk>(ask).by;
    c.ticks = std::get<RewindAsk>(ask).ticks;
  } else if (key == "until" && value.is_string()) {
    auto point = run_point_named(value.get<std::string>());
    if (!point) return "unknown point '" + value.get<std::string>() + "': use poll, popup or window";
    c.verb = ClockVerb::kUntil;
    c.point = *point;
  } else {
    return std::string(kClockUsage);
  }
  return c;
}

}  // namespace

ApiServer::ApiServer(CommandQueue& queue, const SharedView& view, std::string token)
    : ApiServer(queue, view, std::move(token), Limits{}) {}

ApiServer::ApiServer(CommandQueue& queue, const SharedView& view, std::string token, Limits limits)
    : queue_(queue),
      view_(view),
      token_(std::move(token)),
      limits_(limits),
      server_(std::make_unique<BoundedServer>(limits.request_deadline)) {}

ApiServer::~ApiServer() { stop(); }

std::optional<std::uint16_t> ApiServer::start(const std::string& host, std::uint16_t port) {
  // One thread for each allowed stream and each allowed request, so streams that stay open for
  // long cannot use up the threads that short requests need.
  const auto most = static_cast<std::size_t>(limits_.streams + limits_.requests);
  server_->new_task_queue = [most] { return new ConnectionThreads(most); };
  server_->set_payload_max_length(kLargestBody);
  // Port 0 lets the system choose a free port, and the number it chose is what start() returns.
  // Both ways of failing end up as a value not above 0.
  int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return std::nullopt;
  server_->widen_backlog();
  // Built after binding because it needs the real port, and before listening because the handler
  // set in routes() uses it for each request.
  guard_ = std::make_unique<RequestGuard>(host, static_cast<std::uint16_t>(bound), token_);
  routes();
  // Shared with the thread, which sets it when listening ends, usually long after start() has
  // returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, done] {
    server_->listen_after_bind();
    *done = true;
  });
  // The library's stop() does nothing until its loop runs: a run stopped
  // at once (a signal at the start) would leave that loop waiting forever.
  while (!server_->is_running() && !*done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<std::uint16_t>(bound);
}

void ApiServer::stop() {
  // Makes a second call, or a call after a failed start, do nothing. The destructor relies on
  // this. The join comes before the members are destroyed, since handlers still use them until
  // then.
  if (!thread_.joinable()) return;
  server_->stop_all();
  thread_.join();
}

void ApiServer::routes() {
  auto& s = *server_;
  // Runs ahead of the routes; returning Handled keeps the request from reaching one. A check
  // result of 0 lets it through. The token may also come in the query, because a browser's
  // EventSource or image element cannot set an Authorization header.
  s.set_pre_routing_handler([this](const Request& req, Response& res) {
    const auto host = req.get_header_value("Host");
    const auto auth = req.get_header_value("Authorization");
    const auto query = req.has_param("token") ? req.get_param_value("token") : std::string();
    if (int status = guard_->check({host, req.path, auth, query})) {
      error(res, status, req.path.starts_with("/api/") ? "forbidden: a wrong Host header, or no or a wrong token"
                                                        : "forbidden: a wrong Host header");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  for (const auto& f : web_files()) {
    s.Get(std::string(f.path), [f](const Request&, Response& res) {
      res.set_header("Cache-Control", "no-store");
      // The page loads nothing from elsewhere, and no other page may frame it.
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' blob: data:; media-src 'self' blob:; frame-ancestors 'none'");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size(), std::string(f.type).c_str());
    });
  }
  s.Get("/favicon.ico", [](const Request&, Response& res) {
    const auto& icon = favicon_png();
    // Unlike the other answers here, the icon may be kept by the browser, for a day.
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(reinterpret_cast<const char*>(icon.data()), icon.size(), "image/png");
  });

  // ---- reading copies
  s.Get("/api/state", [this](const Request&, Response& res) { json(res, 200, view_.state()); });
  s.Get("/api/settings", [this](const Request&, Response& res) { json(res, 200, view_.settings()); });
  s.Get("/api/screen.png", [this](const Request& req, Response& res) {
    auto png = view_.frame_png();
    if (png.empty()) return error(res, 503, "no picture yet");
    res.set_header("Cache-Control", "no-store");
    if (req.has_param("download")) res.set_header("Content-Disposition", "attachment; filename=\"qmphone-screen.png\"");
    res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
  });
  s.Get("/api/log.jsonl", [this](const Request&, Response& res) {
    spool_download(res, view_.log(), "application/x-ndjson", "qmphone-log.jsonl");
  });
  s.Get("/api/run.script", [this](const Request&, Response& res) {
    spool_download(res, view_.script(), "text/plain; charset=utf-8", "qmphone-run.script");
  });
  // At most 12 digits match, so std::stoull cannot go out of range; a longer number finds no route
  // and gets a 404.
  s.Get(R"(/api/sound/(\d{1,12}))", [this](const Request& req, Response& res) {
    auto sound = view_.sound(std::stoull(req.matches[1].str()));
    if (!sound) return error(res, 404, "no such sound, or no longer kept");
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(sound->wav.data()), sound->wav.size(), "audio/wav");
  });
  s.Get("/api/events", [this](const Request& req, Response& res) {
    // Raised first and compared after, so two requests arriving together cannot both take the last
    // place. With a limit of 4, a fifth stream sees 5, puts the count back and is refused.
    if (++streams_ > limits_.streams) {
      --streams_;
      return error(res, 503, "too many event streams open: " + std::to_string(limits_.streams) + " at most");
    }
    // From here the slot owns the count. The provider below holds it, so the place is freed when
    // the library drops the response, however the stream ended.
    auto slot = std::make_shared<StreamSlot>(streams_);
    // A stream that comes back names the last event it had.
    auto last = parse_event_id(req.get_header_value("Last-Event-ID"));
    // The header wins over the query parameter, which is read only when the header gives no usable
    // id.
    if (!last && req.has_param("last")) last = parse_event_id(req.get_param_value("last"));
    auto stream = std::make_shared<EventStream>(view_, last);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [slot, stream](std::size_t, httplib::DataSink& sink) {
      if (!sink.is_writable()) return false;
      bool ended = false;
      const auto text = stream->next(ended);
      // An empty text is skipped without ending the stream. The last text is written before
      // done(), so the end does not cut it off.
      if (!text.empty() && !sink.write(text.data(), text.size())) return false;
      if (ended) sink.done();
      return true;
    });
  });

  // ---- commands
  s.Post("/api/action", [this](const Request& req, Response& res) {
    auto body = body_object(req, res, R"({"line": "key left-soft"})");
    if (!body) return;
    if (!body->contains("line") || !(*body)["line"].is_string())
      return error(res, 400, R"(expected {"line": "ACTION"} with an action of the script language)");
    auto parsed = parse_action((*body)["line"].get<std::string>());
    // A bad line is answered here with the parser's reason and does not reach the queue.
    if (auto* why = std::get_if<std::string>(&parsed)) return error(res, 400, *why);
    wait_reply(queue_.push(DoAction{std::get<Action>(std::move(parsed))}), res);
  });
  s.Post("/api/clock", [this](const Request& req, Response& res) {
    auto body = body_object(req, res, R"({"pause": true})");
    if (!body) return;
    auto clock = parse_clock(*body);
    if (auto* why = std::get_if<std::string>(&clock)) return error(res, 400, *why);
    // Read now, because the next line moves the command away.
    const bool rewind = std::get<DoClock>(clock).verb == ClockVerb::kRewind;
    auto future = queue_.push(std::get<DoClock>(std::move(clock)));
    // A rewind that finishes within this wait goes on to wait_reply(), which then finds the future
    // ready and returns its answer at once. A slower one gets 202, and its future is dropped: the
    // client follows it through the state.
    if (rewind && future.wait_for(kRewindWait) != std::future_status::ready) {
      return json(res, 202, "{\"rewinding\":" + SharedView::rewinding_json(view_.rewinding()) + "}");
    }
    wait_reply(std::move(future), res);
  });
  // Its body, if any, says nothing.
  s.Post("/api/stop", [this](const Request&, Response& res) { wait_reply(queue_.push(DoStop{}), res); });
  add_recording_routes(s, queue_);

  // Actions are POST only, and the copies GET only.
  auto refuse = [](const char* allow) {
    return [allow](const Request&, Response& res) {
      res.set_header("Allow", allow);
      error(res, 405, std::string("use ") + allow);
    };
  };
  // Registered so that a wrong method on a known path gets a 405 with its Allow header, and not
  // the 404 of an unknown path.
  for (const char* path : {"/api/action", "/api/clock", "/api/stop"}) {
    s.Get(path, refuse("POST"));
    s.Put(path, refuse("POST"));
    s.Delete(path, refuse("POST"));
  }
  for (const char* path : {"/api/state", "/api/settings", "/api/screen.png", "/api/events", "/api/log.jsonl", "/api/run.script"}) {
    s.Post(path, refuse("GET"));
    s.Put(path, refuse("GET"));
    s.Delete(path, refuse("GET"));
  }
  s.set_error_handler([](const Request&, Response& res) {
    // The library calls this for error answers of its own and for those the handlers wrote. Only
    // an empty body is filled in, so a handler's own reason stays: an unknown path becomes "not
    // found", a body over the size limit "refused".
    if (res.body.empty()) error(res, res.status, res.status == 404 ? "not found" : "refused");
  });
}

}  // namespace qmphone::live
