// The live page's HTTP server: the page's files, and the JSON API over
// the command queue and the shared view. It never touches the phone.
//
//   GET  /api/state        time, tick, speed, windows, programs, counters, world
//   GET  /api/settings     the settings tree (settings_tree.h)
//   GET  /api/screen.png   the screen now
//   GET  /api/events       server-sent events: lines, frame, state, settings, sound, stopped
//                          (event_stream.h), at most Limits::streams at once
//   GET  /api/log.jsonl    the JSON-lines log so far
//   GET  /api/run.script   the run so far as a script (run_record.h)
//   GET  /api/sound/N      the N-th sound played, as its WAV file
//   POST /api/action       {"line": "key left-soft"}: one action of the script language
//   POST /api/clock        {"pause": true|false}, {"speed": "1"|"10"|"100"|"max"},
//                          {"advance": "1m"}, {"to": "next-timer"},
//                          {"run": "10m"}, {"until": "poll"|"popup"|"window"},
//                          {"rewind": "5m"|"05:00"|"-2m"|"-1 event"}
//   POST /api/stop         ends the run
//   POST /api/record       {"record": true|false}: the page's recording (recording_api.h)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/qmphone/live/command_queue.h"
#include "tools/qmphone/live/shared_view.h"

namespace qmphone::live {

class BoundedServer;
class RequestGuard;

class ApiServer {
 public:
  struct Limits {
    // Event streams open at once; one more gets 503. The tabs of one
    // browser share a stream, so this is many browsers.
    int streams = 100;
    // Connections served at once besides the streams; more wait their turn
    // (slow ones at most until their deadline).
    int requests = 64;
    // A connection's request must be all there this long after it began.
    std::chrono::milliseconds request_deadline{5000};
  };

  ApiServer(CommandQueue& queue, const SharedView& view, std::string token, Limits limits);
  ApiServer(CommandQueue& queue, const SharedView& view, std::string token);
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  // Binds (port 0: a free one) and serves in threads of its own; the port,
  // or nothing when it cannot bind.
  std::optional<std::uint16_t> start(const std::string& host, std::uint16_t port);
  // Stops serving and joins the server's threads.
  void stop();

 private:
  void routes();

  CommandQueue& queue_;
  const SharedView& view_;
  std::string token_;
  Limits limits_;
  std::atomic<int> streams_{0};
  std::unique_ptr<BoundedServer> server_;
  std::unique_ptr<RequestGuard> guard_;
  std::thread thread_;
};

}  // namespace qmphone::live
