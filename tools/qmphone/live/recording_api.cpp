/*
 * Carries a recording from the phone's thread to the browser. The POST handler checks the body,
 * queues a DoRecord and waits on its future; page_record() works the recorder and puts a finished
 * file in the reply's data. The handler then moves that file to the shelf and adds its number and
 * address to the JSON, and the GET route serves it from there. The shelf has its own lock because
 * the server may run handlers on several threads.
 */
#include "tools/qmphone/live/recording_api.h"

#include <httplib.h>

#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/ticks.h"
#include "tools/qmphone/duration.h"
#include "tools/qmphone/screen_recorder.h"
#include "tools/qmphone/webp_animation.h"

namespace qmphone::live {

namespace {

// How long a handler waits for the phone's answer. A 503 after it says only that none came in
// time; the handler does not withdraw the command.
constexpr auto kReplyWait = std::chrono::seconds(20);

std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void answer(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

// The last few recordings, by number.
class Shelf {
 public:
  // Numbers start at 1 and are not used again, so an address never comes to mean another
  // recording. With four kept, putting the fifth drops number 1 and leaves 2 to 5.
  std::size_t put(std::vector<std::uint8_t> webp) {
    std::lock_guard lock(mutex_);
    kept_.push_back({++numbered_, std::move(webp)});
    if (kept_.size() > kKeptRecordings) kept_.pop_front();
    return numbered_;
  }
  // Gives a copy, so the file being sent stays whole even if another put() drops it from the shelf
  // meanwhile.
  std::optional<std::vector<std::uint8_t>> get(std::size_t number) const {
    std::lock_guard lock(mutex_);
    for (const auto& [n, webp] : kept_)
      if (n == number) return webp;
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::size_t, std::vector<std::uint8_t>>> kept_;
  std::size_t numbered_ = 0;
};

}  // namespace

Reply page_record(ScreenRecorder& recorder, bool start) {
  if (start) {
    if (!recorder.start(Stretch::kPage)) return {409, dump({{"error", "a recording is already under way"}})};
    return {200, dump({{"ok", true}, {"recording", true}})};
  }
  auto result = recorder.stop(Stretch::kPage);
  // The text alternative is the recorder's reason for having no recording to give; it goes to the
  // page as a conflict.
  if (auto* why = std::get_if<std::string>(&result)) return {409, dump({{"error", *why}})};
  auto& r = std::get<Recording>(result);
  // A recording that was cut is told as the longest length allowed, not as the distance between
  // its two ticks.
  const auto ms = r.cut ? kLongestRecordingMs : ticks::to_milliseconds(r.end_tick) - ticks::to_milliseconds(r.start_tick);
  // The braces are evaluated from left to right, so the size is read before the file is moved out.
  return {200,
          dump({{"ok", true},
                {"recording", false},
                {"frames", r.frames},
                {"from", format_clock(r.start_tick)},
                {"to", format_clock(r.end_tick)},
                {"duration_ms", ms},
                {"cut", r.cut},
                {"bytes", r.webp.size()}}),
          std::move(r.webp)};
}

void add_recording_routes(httplib::Server& server, CommandQueue& queue) {
  // Both handlers hold the pointer, so the shelf lives as long as either does. The queue is held
  // by reference and must outlive the routes.
  auto shelf = std::make_shared<Shelf>();
  server.Post("/api/record", [&queue, shelf](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    // Parsing without exceptions gives a discarded value for bad JSON. Exactly one key is
    // accepted, so {"record": true, "x": 1} gets 400.
    if (body.is_discarded() || !body.is_object() || body.size() != 1 || !body.contains("record") ||
        !body["record"].is_boolean())
      return answer(res, 400, dump({{"error", R"(expected {"record": true} to start or {"record": false} to stop)"}}));
    auto future = queue.push(DoRecord{body["record"].get<bool>()});
    if (future.wait_for(kReplyWait) != std::future_status::ready)
      return answer(res, 503, dump({{"error", "the phone did not take the command in time"}}));
    auto reply = future.get();
    // Only a finished recording carries data; the answer to a start passes through unchanged.
    if (reply.status == 200 && !reply.data.empty()) {
      auto j = nlohmann::json::parse(reply.body);
      const auto number = shelf->put(std::move(reply.data));
      j["number"] = number;
      j["url"] = "/api/recording/" + std::to_string(number) + ".webp";
      reply.body = dump(j);
    }
    answer(res, reply.status, reply.body);
  });
  // At most nine digits match, so std::stoul cannot overflow here.
  server.Get(R"(/api/recording/(\d{1,9})\.webp)", [shelf](const httplib::Request& req, httplib::Response& res) {
    auto webp = shelf->get(std::stoul(req.matches[1].str()));
    if (!webp) return answer(res, 404, dump({{"error", "no such recording (the page keeps the last few)"}}));
    res.set_header("Cache-Control", "no-store");
    if (req.has_param("download"))
      res.set_header("Content-Disposition", "attachment; filename=\"qmphone-recording-" + req.matches[1].str() + ".webp\"");
    res.set_content(reinterpret_cast<const char*>(webp->data()), webp->size(), "image/webp");
  });
  server.Get("/api/record", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "POST");
    answer(res, 405, dump({{"error", "use POST"}}));
  });
}

}  // namespace qmphone::live
