// The live page's HTTP server: the page's files, and the JSON API over
// the command queue and the shared view. It never touches the phone.
//
//   GET  /api/state        time, tick, speed, windows, programs, counters, world
//   GET  /api/settings     the settings tree (settings_tree.h)
//   GET  /api/screen.png   the screen now
//   GET  /api/events       server-sent events: line, frame, state, settings, sound, stopped
//   GET  /api/log.jsonl    the JSON-lines log so far
//   GET  /api/run.script   the run so far as a script (run_record.h)
//   GET  /api/sound/N      the N-th sound played, as its WAV file
//   POST /api/action       {"line": "key left-soft"}: one action of the script language
//   POST /api/clock        {"pause": true|false}, {"speed": "1"|"10"|"100"|"max"},
//                          {"advance": "1m"}, {"to": "next-timer"}
//   POST /api/stop         ends the run
//   POST /api/record       {"record": true|false}: the page's recording (recording_api.h)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/qmphone/live/command_queue.h"
#include "tools/qmphone/live/shared_view.h"

namespace httplib {
class Server;
}

namespace qmphone::live {

class RequestGuard;

class ApiServer {
 public:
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
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<RequestGuard> guard_;
  std::thread thread_;
};

}  // namespace qmphone::live
