// qmphone --serve: the phone runs live for as long as its page or a Ctrl-C
// lets it, driven by the page and its API, with the opening scene from
// --script.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>

#include "tools/qmphone/options.h"

namespace qmphone::live {

struct ServeHooks {
  // Called with the page's address, token and all, once it is served.
  std::function<void(const std::string& url)> ready;
  // The run ends when this is set (Ctrl-C); checked between steps.
  const std::atomic<bool>* interrupted = nullptr;
  // Tests start with the clock paused and move it themselves.
  bool start_paused = false;
};

// The exit status, as run() gives it (runner.h).
int serve(const RunOptions& options, std::ostream& out, std::ostream& err, const ServeHooks& hooks = {});

// serve() with Ctrl-C (SIGINT, SIGTERM) ending the run as the page's stop does.
int serve_until_interrupted(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qmphone::live
