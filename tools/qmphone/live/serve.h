// qmphone --serve: the phone runs live for as long as its page or a Ctrl-C
// lets it, driven by the page and its API, with the opening scene from
// --script.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <variant>

#include "tools/qmphone/live/api_server.h"
#include "tools/qmphone/options.h"

namespace qmphone::live {

struct ServeHooks {
  // Called with the page's address, token and all, once it is served.
  std::function<void(const std::string& url)> ready;
  // The run ends when this is set, as on the page's stop; checked between
  // steps. SIGINT and SIGTERM end it too (stop_signal.h).
  const std::atomic<bool>* interrupted = nullptr;
  // Tests start with the clock paused and move it themselves.
  bool start_paused = false;
  // The server's bounds; tests make them small.
  ApiServer::Limits limits;
};

// The exit status, as run() gives it (runner.h): stopped by the page, as
// a run that reached its end; by a signal, 128 + the signal. `in` is where
// "--script -" reads the opening scene from.
//
// The page's server and the phone in one process, the phone in the
// program's thread: the API tests run it so. It cannot go back.
int serve(const RunOptions& options, std::ostream& out, std::ostream& err, std::istream& in,
          const ServeHooks& hooks = {});

// The runner's: the page's server stays in this process and the phone
// runs in a process of its own (rewind/supervisor.h), so that the run can
// go back; the two talk over the bridge (page_bridge.h, phone_bridge.h).
int serve_with_rewind(const RunOptions& options, std::ostream& out, std::ostream& err, std::istream& in);

// Both: the page's server on the address --serve asks for, its line to
// open printed on `out` and given in `url`; the reason it cannot listen.
std::variant<std::unique_ptr<ApiServer>, std::string> serve_page(CommandQueue& queue, const SharedView& view,
                                                                   const RunOptions& options, const std::string& token,
                                                                   const ApiServer::Limits& limits, std::ostream& out,
                                                                   std::string& url);

}  // namespace qmphone::live
