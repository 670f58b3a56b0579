#include <exception>
#include <memory>
#include <ostream>
#include <variant>

#include "tools/qmphone/live/live_loop.h"
#include "tools/qmphone/live/page_bridge.h"
#include "tools/qmphone/live/phone_bridge.h"
#include "tools/qmphone/live/serve.h"
#include "tools/qmphone/live/token.h"
#include "tools/qmphone/rewind/refusals.h"
#include "tools/qmphone/rewind/supervisor.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/stop_signal.h"
#include "tools/qmphone/temp_root.h"

namespace qmphone::live {

int serve_with_rewind(const RunOptions& options, std::ostream& out, std::ostream& err, std::istream& in) {
  auto opening = prepare_run(options, err, in);
  if (!opening) return kExitUsage;
  const auto made = make_token_or_say(err);
  if (!made) return kExitSetup;
  const std::string& token = *made;
  CommandQueue queue;
  try {
    PhoneRoot files(std::nullopt);
    SharedView view(files.path());
    rewind::SupervisorOptions so;
    so.refusal = rewind::refusal_for(options);
    // A temporary root is made in the phone's process, which names it then.
    so.root = options.root.value_or(std::filesystem::path());
    so.checkpoint_ticks = rewind::kDefaultCheckpointTicks;
    rewind::Supervisor supervisor(so);
    PageBridge bridge(queue, view, [&](const std::string& m) { return supervisor.send_app(m); });
    std::unique_ptr<ApiServer> server;
    bool listening = true;
    // The page is served once the phone is set up, as in one process.
    bridge.on_ready([&] {
      std::string url;
      auto served = serve_page(queue, view, options, token, {}, out, url);
      if (auto* why = std::get_if<std::string>(&served)) {
        err << "qmphone: " << *why << "\n";
        listening = false;
        queue.push(DoStop{});
        return;
      }
      server = std::move(std::get<std::unique_ptr<ApiServer>>(served));
    });
    rewind::Supervisor::Hooks hooks;
    hooks.started = [&] { bridge.start(); };
    hooks.on_app = [&](const std::string& m) { bridge.on_message(m); };
    const int status = supervisor.run(
        [&](rewind::PhoneSide& side) {
          try {
            // A signal that the supervisor passes on ends the run here.
            StopSignals signals;
            PhoneBridge phone_bridge(side);
            LiveLoop loop(options, *opening, phone_bridge, phone_bridge, out, err, &side);
            if (!loop.start(false)) return kExitSetup;
            out.flush();
            phone_bridge.ready();
            const std::atomic<bool> never{false};
            loop.run(never);
            return loop.finish();
          } catch (const std::exception& e) {
            err << "qmphone: the run stopped: " << e.what() << "\n";
            return kExitFaults;
          }
        },
        hooks);
    queue.close();
    bridge.stop();
    view.set_stopped();
    if (server) server->stop();
    return listening ? status : kExitSetup;
  } catch (const std::exception& e) {
    queue.close();
    err << "qmphone: the run stopped: " << e.what() << "\n";
    return kExitFaults;
  }
}

}  // namespace qmphone::live
