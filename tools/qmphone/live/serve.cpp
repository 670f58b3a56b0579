#include "tools/qmphone/live/serve.h"

#include <exception>
#include <memory>
#include <ostream>
#include <variant>

#include "tools/qmphone/live/api_server.h"
#include "tools/qmphone/live/live_loop.h"
#include "tools/qmphone/live/token.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/stop_signal.h"
#include "tools/qmphone/temp_root.h"

namespace qmphone::live {

namespace {

// An IPv6 host needs brackets in a URL, or its colons would run into the port's: ::1 with port
// 8080 becomes [::1]:8080.
std::string url_host(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

}  // namespace

std::variant<std::unique_ptr<ApiServer>, std::string> serve_page(CommandQueue& queue, const SharedView& view,
                                                                   const RunOptions& options, const std::string& token,
                                                                   const ApiServer::Limits& limits, std::ostream& out,
                                                                   std::string& url) {
  const auto address = options.serve.value_or(ServeAddress{"127.0.0.1", 0});
  auto server = std::make_unique<ApiServer>(queue, view, token, limits);
  auto port = server->start(address.host, address.port);
  if (!port) return "--serve: cannot listen on " + url_host(address.host) + ":" + std::to_string(address.port);
  url = "http://" + url_host(address.host) + ":" + std::to_string(*port) + "/#" + token;
  out << "qmphone: the phone is at " << url << std::endl;
  return server;
}

int serve(const RunOptions& options, std::ostream& out, std::ostream& err, std::istream& in,
          const ServeHooks& hooks) {
  const std::atomic<bool> never{false};
  const auto& interrupted = hooks.interrupted ? *hooks.interrupted : never;
  auto opening = prepare_run(options, err, in);
  if (!opening) return kExitUsage;

  const auto made = make_token_or_say(err);
  if (!made) return kExitSetup;
  const std::string& token = *made;
  CommandQueue queue;
  int status = kExitClean;
  try {
    // The whole log and the run's script are kept on disk, in a folder of
    // the runner's own (not the phone's root), and go with the run.
    PhoneRoot files(std::nullopt);
    SharedView view(files.path());
    // Caught from here on: a signal ends the run as the page's stop does.
    StopSignals signals;
    // The loop (and its phone) is made first and goes last: the server's
    // threads have been joined before the phone is destroyed.
    LiveLoop loop(options, *opening, queue, view, out, err);
    if (!loop.start(hooks.start_paused)) return kExitSetup;
    std::string url;
    auto served = serve_page(queue, view, options, token, hooks.limits, out, url);
    if (auto* why = std::get_if<std::string>(&served)) {
      err << "qmphone: " << *why << "\n";
      return kExitSetup;
    }
    auto& server = *std::get<std::unique_ptr<ApiServer>>(served);
    if (hooks.ready) hooks.ready(url);
    loop.run(interrupted);
    queue.close();
    view.set_stopped();
    server.stop();
    status = loop.finish();
  } catch (const std::exception& e) {
    queue.close();
    err << "qmphone: the run stopped: " << e.what() << "\n";
    return kExitFaults;
  }
  return status;
}

}  // namespace qmphone::live
