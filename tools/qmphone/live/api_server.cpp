#include "tools/qmphone/live/api_server.h"

#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "tools/qmphone/duration.h"
#include "tools/qmphone/live/recording_api.h"
#include "tools/qmphone/live/request_guard.h"
#include "tools/qmphone/live/web_files.h"

namespace qmphone::live {

namespace {

using httplib::Request;
using httplib::Response;

// How long a request waits for the phone's loop to take its command. The
// loop takes commands at least every tenth of a second; this is far more.
constexpr auto kReplyWait = std::chrono::seconds(20);
// An event stream says something this often, so a closed page is noticed.
constexpr auto kKeepAlive = std::chrono::seconds(10);
constexpr std::size_t kLargestBody = 16 * 1024;
constexpr std::size_t kLongestLine = 2000;

std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void json(Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

void error(Response& res, int status, const std::string& why) { json(res, status, dump({{"error", why}})); }

void wait_reply(std::future<Reply> future, Response& res) {
  if (future.wait_for(kReplyWait) != std::future_status::ready) {
    error(res, 503, "the phone did not take the command in time");
    return;
  }
  auto reply = future.get();
  json(res, reply.status, reply.body);
}

std::optional<nlohmann::json> body_object(const Request& req, Response& res, const char* example) {
  auto j = nlohmann::json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error(res, 400, std::string("expected a JSON object such as ") + example);
    return std::nullopt;
  }
  return j;
}

// One line of the script language without its time, as the page sends it.
std::variant<Action, std::string> parse_action(const std::string& line) {
  if (line.size() > kLongestLine) return std::string("the line is too long");
  if (line.find_first_of("\r\n") != std::string::npos) return std::string("one action a request: the line has a line break");
  Millis previous{0};
  std::vector<ScriptError> errors;
  auto a = parse_line("0s " + line, 1, previous, errors);
  if (!errors.empty()) return errors.front().reason;
  if (!a) return std::string("no action in the line");
  return std::move(*a);
}

std::string sse(const std::string& event, const std::string& data) { return "event: " + event + "\ndata: " + data + "\n\n"; }

std::string news_text(const News& n) {
  std::string out;
  for (const auto& l : n.lines) out += sse("line", dump({{"kind", l.kind}, {"text", l.text}}));
  if (n.state) out += sse("state", *n.state);
  if (n.frame) out += sse("frame", std::to_string(*n.frame));
  if (n.settings) out += sse("settings", "{}");
  for (const auto& [number, name] : n.sounds) out += sse("sound", dump({{"n", number}, {"name", name}}));
  if (n.stopped) out += sse("stopped", "{}");
  return out;
}

}  // namespace

ApiServer::ApiServer(CommandQueue& queue, const SharedView& view, std::string token)
    : queue_(queue), view_(view), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {}

ApiServer::~ApiServer() { stop(); }

std::optional<std::uint16_t> ApiServer::start(const std::string& host, std::uint16_t port) {
  // Event streams hold a thread each; keep room for the page's requests.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  server_->set_payload_max_length(kLargestBody);
  server_->set_keep_alive_timeout(2);
  int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (bound <= 0) return std::nullopt;
  guard_ = std::make_unique<RequestGuard>(host, static_cast<std::uint16_t>(bound), token_);
  routes();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return static_cast<std::uint16_t>(bound);
}

void ApiServer::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

void ApiServer::routes() {
  auto& s = *server_;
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
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"qmphone-log.jsonl\"");
    res.set_content(view_.log(), "application/x-ndjson");
  });
  s.Get("/api/run.script", [this](const Request&, Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"qmphone-run.script\"");
    res.set_content(view_.script(), "text/plain; charset=utf-8");
  });
  s.Get(R"(/api/sound/(\d{1,9}))", [this](const Request& req, Response& res) {
    auto sound = view_.sound(std::stoul(req.matches[1].str()));
    if (!sound) return error(res, 404, "no such sound");
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(sound->wav.data()), sound->wav.size(), "audio/wav");
  });
  s.Get("/api/events", [this](const Request&, Response& res) {
    res.set_header("Cache-Control", "no-store");
    auto cursor = std::make_shared<Cursor>(view_.start());
    res.set_chunked_content_provider("text/event-stream", [this, cursor](std::size_t, httplib::DataSink& sink) {
      if (!sink.is_writable()) return false;
      const auto news = view_.wait_news(*cursor, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive));
      auto text = news_text(news);
      if (text.empty()) text = ": still here\n\n";
      if (!sink.write(text.data(), text.size())) return false;
      if (news.stopped) sink.done();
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
    if (auto* why = std::get_if<std::string>(&parsed)) return error(res, 400, *why);
    wait_reply(queue_.push(DoAction{std::get<Action>(std::move(parsed))}), res);
  });
  s.Post("/api/clock", [this](const Request& req, Response& res) {
    auto body = body_object(req, res, R"({"pause": true})");
    if (!body) return;
    const char* usage = R"(expected one of {"pause": true|false}, {"speed": "1"|"10"|"100"|"max"}, {"advance": "1m"}, {"to": "next-timer"})";
    if (body->size() != 1) return error(res, 400, usage);
    const auto entry = body->begin();
    const std::string key = entry.key();
    const nlohmann::json value = entry.value();
    DoClock c{};
    if (key == "pause" && value.is_boolean()) {
      c.verb = value.get<bool>() ? ClockVerb::kPause : ClockVerb::kResume;
    } else if (key == "speed" && value.is_string()) {
      c.verb = ClockVerb::kSpeed;
      c.speed = value.get<std::string>();
    } else if (key == "advance" && value.is_string()) {
      auto d = parse_duration(value.get<std::string>());
      if (!d || d->count() == 0) return error(res, 400, "bad duration '" + value.get<std::string>() + "': use forms like 1m, 30s");
      c.verb = ClockVerb::kAdvance;
      c.ticks = ticks_of(*d);
    } else if (key == "to" && value == "next-timer") {
      c.verb = ClockVerb::kNextTimer;
    } else {
      return error(res, 400, usage);
    }
    wait_reply(queue_.push(std::move(c)), res);
  });
  s.Post("/api/stop", [this](const Request&, Response& res) { wait_reply(queue_.push(DoStop{}), res); });
  add_recording_routes(s, queue_);

  // Actions are POST only, and the copies GET only.
  for (const char* path : {"/api/action", "/api/clock", "/api/stop"})
    s.Get(path, [](const Request&, Response& res) {
      res.set_header("Allow", "POST");
      error(res, 405, "use POST");
    });
  for (const char* path : {"/api/state", "/api/settings", "/api/screen.png", "/api/events", "/api/log.jsonl", "/api/run.script"})
    s.Post(path, [](const Request&, Response& res) {
      res.set_header("Allow", "GET");
      error(res, 405, "use GET");
    });
  s.set_error_handler([](const Request&, Response& res) {
    if (res.body.empty()) error(res, res.status, res.status == 404 ? "not found" : "refused");
  });
}

}  // namespace qmphone::live
