#include "tools/qmphone/session.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <variant>

#include "phone/apps/ipc_receiver.h"
#include "phone/lib/text/cp1251.h"
#include "phone/devices/gui/gui.h"
#include "phone/phone.h"
#include "phone/devices/data_connection/data_connection.h"
#include "phone/lib/vfs/drives.h"
#include "phone/lib/vfs/file_table.h"
#include "platform/session_cookies.h"
#include "platform/ticks.h"
#include "programs/qmagent/settings/config_data.h"
#include "tools/qmphone/agent_secrets.h"
#include "tools/qmphone/answer_watch.h"
#include "phone/gdb/cpu_debugger.h"
#include "tools/qmphone/debugger_link.h"
#include "tools/qmphone/duration.h"
#include "tools/qmphone/event_sink.h"
#include "tools/qmphone/install.h"
#include "tools/qmphone/phone_controls.h"
#include "tools/qmphone/program_set.h"
#include "tools/qmphone/progress.h"
#include "tools/qmphone/run_analysis.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/screen_recorder.h"
#include "tools/qmphone/screenshots.h"
#include "tools/qmphone/service_link.h"
#include "tools/qmphone/service_probe.h"
#include "tools/qmphone/settings_location.h"
#include "tools/qmphone/stop_signal.h"
#include "tools/qmphone/temp_root.h"
#include "tools/qmphone/wording.h"
#include "tools/qmphone/rewind/run_position.h"

namespace qmphone {

namespace {

// Joins several lambdas into one callable, so that std::visit in perform() picks the one for the
// step's type; a Step alternative with no matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Compilers before C++20's aggregate deduction need the guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The run moves in steps of this much virtual time at most, so progress,
// the trace and real-time pacing stay current.
constexpr std::uint64_t kStepTicks = ticks::kPerMinute;
constexpr std::uint64_t kRealtimeStepTicks = ticks::kPerWholeSecond;  // for people watching

// Automatic shots are named after the window that came on top.
std::string window_shot_name(phone::Phone& phone, const phone::Gui::Frame& f) {
  // The idle screen and the menu have fixed names. A canvas takes the program that owns the top
  // window, so qmagent gives "qmagent-window"; "window" is left when no listed window matches or
  // the match has no program name.
  switch (f.kind) {
    case phone::gui::WindowKind::kIdle: return "idle";
    case phone::gui::WindowKind::kMenu: return "menu";
    case phone::gui::WindowKind::kCanvas: break;
  }
  for (const auto& w : phone.gui().windows())
    if (w.id == f.top_id && !w.program.empty()) return w.program + "-window";
  return "window";
}

// "127.0.0.1:8080", "[::1]:8080"
std::string endpoint_text(const std::string& host, std::uint16_t port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The recording's file; the reason when there is none.
std::optional<std::string> write_recording(std::variant<Recording, std::string> result,
                                           const std::filesystem::path& file, std::size_t& written,
                                           bool* cut = nullptr) {
  if (auto* why = std::get_if<std::string>(&result)) return *why;
  const auto& webp = std::get<Recording>(result).webp;
  if (cut) *cut = std::get<Recording>(result).cut;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(webp.data()), static_cast<std::streamsize>(webp.size()));
  out.close();
  if (!out) return "could not write the recording " + file.string();
  ++written;
  return std::nullopt;
}

// True wherever in the script the start stands, even at its last action: the automatic start is
// then left out and the agent comes up when the script says.
bool script_starts_agent(const ParsedScript& script) {
  for (const auto& a : script.actions)
    if (const auto* s = std::get_if<StartProgram>(&a.step); s && s->name == "qmagent") return true;
  return false;
}

}  // namespace

Session::Session(const RunOptions& options, const ParsedScript& script, Millis length, std::ostream& out,
                 std::ostream& err)
    : options_(options), script_(script), end_tick_(ticks_of(length)), out_(out), err_(err) {}

Session::~Session() = default;

bool Session::agent_installed() const {
  const auto& ours = options_.programs;
  return std::find(ours.begin(), ours.end(), "qmagent") != ours.end();
}

void Session::note(const std::string& text) {
  if (sink_) sink_->note(phone_ ? phone_->now() : 0, text);
}

// Empty texts are ignored and a text already in the set is not sent to the log again, so
// refresh_secrets() can pass the same cookies each time.
void Session::add_secret(const std::string& cp1251) {
  if (cp1251.empty() || !secrets_.insert(cp1251).second) return;
  if (phone_) phone_->log().add_secret(cp1251);
}

void Session::refresh_secrets() {
  if (service_)
    for (const auto& v : service_->cookie_values()) add_secret(v);
  // The agent's own cookie buffers cover a service that is not ours.
  if (!phone_) return;
  auto* agent = phone_->programs().find("qmagent");
  if (!agent || !agent->live) return;
  if (agent->id != cookie_agent_) {
    cookie_agent_ = agent->id;
    cookie_buffers_.clear();
    for (const char* name : session_cookies::kLoginNames)
      if (auto addr = agent->address_of(name)) cookie_buffers_.push_back(*addr);
  }
  for (const std::uint32_t addr : cookie_buffers_) {
    try {
      add_secret(phone_->memory().read_text(addr, 128));
    } catch (const std::exception&) {
      // An unreadable buffer has nothing to hide.
    }
  }
}

bool Session::set_up() {
  try {
    root_ = std::make_unique<PhoneRoot>(options_.root);
  } catch (const std::exception& e) {
    err_ << "qmphone: " << e.what() << "\n";
    return false;
  }
  if (options_.screenshots) {
    shots_ = std::make_unique<ShotRecorder>(*options_.screenshots, [this](const std::filesystem::path& file) {
      return phone_ && phone_->gui().save_screenshot(file);
    });
    if (auto why = shots_->prepare()) {
      err_ << "qmphone: " << *why << "\n";
      return false;
    }
  }
  std::unique_ptr<JsonLog> json;
  if (options_.log) {
    json = std::make_unique<JsonLog>(*options_.log);
    if (!json->ok()) {
      err_ << "qmphone: cannot write the log " << options_.log->string() << "\n";
      return false;
    }
  }

  // Every image is read and put through the loader's checks first: one it
  // would refuse ends the run here, with its reason.
  auto programs = collect_programs(options_);
  if (auto* why = std::get_if<std::string>(&programs)) {
    err_ << "qmphone: " << *why << "\n";
    return false;
  }

  if (options_.record && !std::ofstream(*options_.record, std::ios::binary)) {
    err_ << "qmphone: cannot write the recording " << options_.record->string() << "\n";
    return false;
  }

  const Account* given = std::get_if<Account>(&options_.account);
  try {
    phone_ = std::make_unique<phone::Phone>(root_->path());
    recorder_ = std::make_unique<ScreenRecorder>(*phone_);
    // The built-in peer knows the account the agent will log in with: the
    // one given, else the one a reused root keeps in its settings.
    std::optional<Account> account = given ? std::optional<Account>(*given) : std::nullopt;
    if (!account) {
      if (auto file = find_settings_file(*phone_)) kept_ = settings_account(*phone_, *file);
      if (kept_ && !kept_->email.empty() && !kept_->password.empty()) account = kept_;
    }
    service_ = std::make_unique<ServiceLink>(options_.service, account);
  } catch (const std::exception& e) {
    err_ << "qmphone: " << e.what() << "\n";
    return false;
  }
  tell_agent_secrets(phone_->log());
  add_secret(kDemoPassword);
  if (given) add_secret(phone::utf8_to_cp1251(given->password));
  if (kept_) add_secret(phone::utf8_to_cp1251(kept_->password));
  // Passwords a script types into the editor are secrets too.
  for (const auto& a : script_.actions)
    if (const auto* e = std::get_if<EditSetting>(&a.step); e && e->path == kPasswordLabel)
      add_secret(phone::utf8_to_cp1251(e->value));

  sink_ = std::make_unique<EventSink>(phone_->log(), out_, options_.trace, std::move(json));
  sink_->set_secret_refresh([this] { refresh_secrets(); });
  if (tap_) sink_->set_tap(tap_);
  phone_->set_realtime(options_.realtime);
  phone_->set_patience(std::chrono::duration_cast<std::chrono::milliseconds>(options_.patience));
  phone_->set_local_peer(service_->local_peer());
  service_->keep_phone_time(phone_->clock().source());
  if (options_.stats) phone_->dispatcher().set_counting(true);
  if (options_.heap_check) phone_->set_heap_check(true);

  out_ << "qmphone: phone in " << root_->path().string()
       << (root_->temporary() ? " (temporary)" : root_->reused() ? " (reused)" : "") << "\n";
  out_ << "qmphone: " << service_->describe() << "\n";
  if (!service_->builtin() && !endpoint_listens(service_->host(), service_->port())) {
    // Not an error: the service may come up later, and the agent retries.
    out_ << "qmphone: nothing listens at " << endpoint_text(service_->host(), service_->port())
         << " yet; the agent will keep trying\n";
  }

  if (auto why = route_service(*phone_, service_->host(), service_->port())) {
    err_ << "qmphone: " << *why << "\n";
    return false;
  }
  if (auto why = install_program_files(*phone_, std::get<std::vector<ProgramFile>>(programs))) {
    err_ << "qmphone: " << *why << "\n";
    return false;
  }
  {
    auto analysis = RunAnalysis::open(*phone_, options_, std::get<std::vector<ProgramFile>>(programs));
    if (auto* why = std::get_if<std::string>(&analysis)) {
      err_ << "qmphone: " << *why << "\n";
      return false;
    }
    analysis_ = std::move(std::get<std::unique_ptr<RunAnalysis>>(analysis));
  }
  if (options_.gdb) {
    auto at = parse_debug_endpoint(*options_.gdb);
    if (auto* why = std::get_if<std::string>(&at)) {
      err_ << "qmphone: " << *why << "\n";
      return false;
    }
    auto link = DebuggerLink::open(*phone_, std::get<DebugEndpoint>(at), std::get<std::vector<ProgramFile>>(programs),
                                   out_);
    if (auto* why = std::get_if<std::string>(&link)) {
      err_ << "qmphone: " << *why << "\n";
      return false;
    }
    debugger_ = std::move(std::get<std::unique_ptr<DebuggerLink>>(link));
    debugger_->set_session(this);
  }
  // The settings and the pictures are the agent's; without it there is no
  // account to write.
  if (agent_installed()) {
    if (!apply_account()) return false;
    if (auto why = install_assets(*phone_, options_.assets, agent_folder(*phone_))) {
      err_ << "qmphone: " << *why << "\n";
      return false;
    }
  }
  watch_answers(*phone_);
  if (side_) {
    side_->set_root(root_->path());
    // Leaving may come from inside a step (a debugger's stop): what waits
    // for the step's end is not printed, what was printed is written.
    side_->set_outputs_flush([this] {
      sink_->flush_files();
      out_.flush();
      err_.flush();
    });
    if (shots_) shots_->share_numbers_with_copies();
  }
  if (options_.record) recorder_->start(Stretch::kRun);
  if (shots_) {
    phone_->gui().add_frame_observer([this](const phone::Gui::Frame& f) {
      if (f.top_changed) shots_->take(f.tick, window_shot_name(*phone_, f), false);
    });
  }
  return true;
}

// Three outcomes: KeepSettings writes nothing, no account given leaves an existing file alone, and
// otherwise an account is written. So the demo account lands only on a phone with no whole
// settings file, and only a failed write or edit gives false.
bool Session::apply_account() {
  if (std::holds_alternative<KeepSettings>(options_.account)) {
    if (auto file = find_settings_file(*phone_))
      out_ << "qmphone: no account written (--account none); the settings in " << *file << " are as they were\n";
    else
      out_ << "qmphone: no account written (--account none): a new phone, with no settings file yet\n";
    return true;
  }
  const auto* given = std::get_if<Account>(&options_.account);
  // The demo account is a default: settings already on the phone (a reused
  // root) are the user's, and only an explicit --account replaces them.
  if (!given) {
    if (auto file = find_settings_file(*phone_)) {
      const bool has_email = kept_ && !kept_->email.empty();
      out_ << "qmphone: settings kept as they were in " << *file << " (account "
           << (has_email ? kept_->email : std::string("none")) << "); --account EMAIL:PASSWORD replaces it\n";
      return true;
    }
  }
  const Account account = given ? *given : Account{kDemoEmail, kDemoPassword};
  auto target = prepare_agent_settings(*phone_, config_default_bytes());
  if (!target) {
    err_ << "qmphone: cannot write the settings file on the phone\n";
    return false;
  }
  if (auto why = edit_settings(*phone_, target->path, {{kEmailLabel, account.email}, {kPasswordLabel, account.password}})) {
    err_ << "qmphone: --account: the settings editor refused it: " << *why << "\n";
    return false;
  }
  // The editor's 1009 goes to nobody yet; let it pass before the agent is there.
  phone_->settle();
  out_ << "qmphone: account " << account.email << (given ? " (--account)" : " (the built-in peer's demo account)")
       << " written into " << target->path << (target->created ? ", a new settings file" : "") << "\n";
  return true;
}

// A failed start does not stop the run; it is kept in failures_, and finish() then gives
// kExitFaults.
void Session::start_program(const std::string& name) {
  auto r = phone_->start_program(std::string(kProgramFolder) + name + ".elf");
  if (!r.program) {
    failures_.push_back("start " + name + ": " + r.error);
    note("could not start " + name + ": " + r.error);
  }
}

void Session::advance_to(std::uint64_t tick) {
  check_target();
  while (phone_->now() < tick && !stopping()) {
    checkpoint_point();
    check_target();
    if (debugger_) {
      debugger_->between_steps();
      if (debugger_->killed()) return;
    }
    std::uint64_t step = std::min(tick - phone_->now(), options_.realtime ? kRealtimeStepTicks : kStepTicks);
    // Going again to a tick, the run stops there, as a script line would.
    if (target_ && target_->by == rewind::RewindTarget::By::kTick && target_->at.tick > phone_->now())
      step = std::min(step, target_->at.tick - phone_->now());
    phone_->run_for(step);
    sink_->flush();
    if (!replaying()) progress_->update(phone_->now());
    check_target();
  }
}

rewind::RunPosition Session::position() const {
  return {phone_->now(), actions_, phone_->cpu().instructions()};
}

bool Session::quiet() const {
  return phone_->data_connection().total_open() == 0 && phone_->files().open_count() == 0 &&
         service_->open_connections() == 0;
}

void Session::flush_outputs() {
  if (sink_) sink_->flush_outputs();
  out_.flush();
  err_.flush();
}

void Session::checkpoint_point() {
  if (!side_ || replaying()) return;
  const auto here = position();
  if (!side_->checkpoint_due(here)) return;
  // A fork copies unwritten bytes too: nothing may wait in a buffer.
  const bool quiet_now = quiet();
  if (quiet_now) flush_outputs();
  if (auto r = side_->checkpoint_point(here, quiet_now)) resumed(std::move(*r));
}

void Session::resumed(rewind::Resumed r) {
  // The peer's descriptors of its own, and none of the callers of the
  // process this copy came from.
  service_->renew_after_fork();
  target_ = r.target;
  probe_ = r.probe;
  set_muted(true);
  if (rewind_hooks_.resumed) rewind_hooks_.resumed(r);
}

void Session::set_muted(bool muted) {
  sink_->set_muted(muted);
  if (shots_) shots_->set_muted(muted);
}

void Session::check_target() {
  if (!target_ || target_->by != rewind::RewindTarget::By::kTick) return;
  const auto& at = target_->at;
  if (phone_->now() < at.tick || (phone_->now() == at.tick && actions_ < at.actions)) return;
  at_target();
}

void Session::at_target() {
  if (!target_) return;
  const rewind::RewindTarget target = *target_;
  target_.reset();
  if (probe_) side_->report(rewind_hooks_.probe_report ? rewind_hooks_.probe_report() : std::string());
  set_muted(false);
  std::string text = "back to " + rewind::position_text(position());
  if (target.by == rewind::RewindTarget::By::kRetired) text += ", before instruction " + std::to_string(target.at.retired);
  sink_->line(phone_->now(), "rewind", text);
  flush_outputs();
  side_->arrived();
  if (rewind_hooks_.arrived) rewind_hooks_.arrived();
}

std::string Session::go_back(const rewind::RewindTarget& target, const std::string& state, const std::vector<int>& fds) {
  if (!side_) return "this run keeps no checkpoints to go back to";
  flush_outputs();
  return side_->go_back(target, state, fds);
}

rewind::PhoneSide::ProbeResult Session::probe(const rewind::RunPosition& until, const std::string& state) {
  if (!side_) return {std::string("this run keeps no checkpoints to go back to"), {}};
  flush_outputs();
  return side_->probe(until, state);
}

void Session::perform(const Action& a) {
  // A password typed into the editor is hidden before the line shows it.
  if (const auto* e = std::get_if<EditSetting>(&a.step); e && e->path == kPasswordLabel)
    add_secret(phone::utf8_to_cp1251(e->value));
  note(a.text);
  std::optional<std::string> failed;
  std::visit(Overloaded{
                 [&](const PressKey& k) { phone_->press_key(k.code); },
                 [&](const StartProgram& s) { start_program(s.name); },
                 [&](const SetNetwork& n) { set_network_available(*phone_, n.available); },
                 [&](const SetDrive& d) {
                   phone::vfs::DriveState state;
                   state.present = d.condition != DriveCondition::kMissing;
                   state.read_only = d.condition == DriveCondition::kReadOnly;
                   state.full = d.condition == DriveCondition::kFull;
                   phone_->drives().set_state(d.drive, state);
                 },
                 [&](const SetCounters& c) { failed = service_->apply(c); },
                 [&](const SetPeerFault& f) { failed = service_->apply(f); },
                 [&](const EditSetting& e) {
                   auto file = find_settings_file(*phone_);
                   failed = file ? edit_settings(*phone_, *file, {{e.path, e.value}})
                                 : std::optional<std::string>("there is no settings file on the phone yet");
                 },
                 [&](const SendIpc& i) {
                   if (!phone_->ipc_receiver().send_request(i.command, phone::utf8_to_cp1251(i.receiver)))
                     failed = "the phone's heap is full";
                 },
                 [&](const TakeShot& s) {
                   if (shots_ && !shots_->take(phone_->now(), s.name, true)) failed = "could not save the screenshot";
                 },
                 [&](const RecordScreen& r) { failed = record(r); },
             },
             a.step);
  if (failed) note("line " + std::to_string(a.line) + " refused: " + *failed);
  ++actions_;
  check_target();
}

std::optional<std::string> Session::refuse_record(const RecordScreen& r) const {
  if (!shots_) return "record: the run has no --screenshots folder";
  if (r.start && recorder_->recording(Stretch::kScript)) return "record start: a recording is already under way";
  if (!r.start && !recorder_->recording(Stretch::kScript)) return "record stop: no recording is under way";
  return std::nullopt;
}

std::optional<std::string> Session::record(const RecordScreen& r) {
  // Without --screenshots a record does nothing, as a shot takes no picture.
  if (!shots_) return std::nullopt;
  if (auto why = refuse_record(r)) return why;
  if (r.start) {
    script_recording_ = shots_->reserve(phone_->now(), r.name, ".webp");
    recorder_->start(Stretch::kScript);
    return std::nullopt;
  }
  auto result = recorder_->stop(Stretch::kScript);
  if (sink_->muted()) {
    // Going again over the run: the file is the one written the first time.
    if (std::holds_alternative<Recording>(result)) ++script_recordings_;
    return std::nullopt;
  }
  // As for a shot: a recording asked for and not written fails the run.
  auto why = write_recording(std::move(result), script_recording_, script_recordings_);
  if (why) failures_.push_back("the script's recording " + script_recording_.string() + ": " + *why);
  return why;
}

void Session::end_recordings() {
  // A script's recording still under way ends with the run.
  if (recorder_->recording(Stretch::kScript))
    if (auto why = write_recording(recorder_->stop(Stretch::kScript), script_recording_, script_recordings_))
      failures_.push_back("the script's recording: " + *why);
  if (options_.record) {
    std::size_t written = 0;
    bool cut = false;
    if (auto why = write_recording(recorder_->stop(Stretch::kRun), *options_.record, written, &cut))
      failures_.push_back("--record: " + *why);
    else
      out_ << "qmphone: the run's recording in " << options_.record->string()
           << (cut ? " (its first 24 days, the longest a WebP can time)" : "") << "\n";
  }
  if (script_recordings_ > 0)
    out_ << "qmphone: " << counted(script_recordings_, "recording") << " of the script in " << shots_->folder().string()
         << "/\n";
}

bool Session::start() {
  if (!set_up()) return false;
  progress_ = std::make_unique<Progress>(phone_->now(), end_tick_, err_);
  begin();
  return true;
}

void Session::begin() {
  // Set up and not yet started: the run's first checkpoint, so that it can
  // go back to its very start.
  checkpoint_point();
  if (agent_installed() && !script_starts_agent(script_)) start_program("qmagent");
}

// A caught signal comes first; with none, a failed output stream counts as SIGPIPE, so both end
// the run the same way.
int Session::stopping() const {
  if (const int signal = stop_requested()) return signal;
  // Writes to a closed pipe fail quietly where SIGPIPE is ignored (the
  // built-in peer's server ignores it): that reader has gone as well.
  return out_.good() ? 0 : SIGPIPE;
}

int Session::run() {
  if (!set_up()) return kExitSetup;
  const auto began = std::chrono::steady_clock::now();
  out_ << "qmphone: running " << format_clock(end_tick_) << " of virtual time"
       << (options_.realtime ? " in real time" : "") << "\n";
  progress_ = std::make_unique<Progress>(phone_->now(), end_tick_, err_);
  begin();
  for (const auto& a : script_.actions) {
    advance_to(ticks_of(a.at));
    if (stopping() || (debugger_ && debugger_->killed())) break;
    perform(a);
  }
  advance_to(end_tick_);
  return end(began);
}

int Session::end(std::chrono::steady_clock::time_point began) {
  const auto real = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // What the last stretch of time repeated comes before the end's lines.
  phone_->log().close_stretch();
  sink_->flush();
  if (const int signal = stopping()) {
    note(std::string("stopped by ") + signal_name(signal));
    out_ << "qmphone: stopped by " << signal_name(signal) << " after " << format_clock(phone_->now())
         << " of virtual time, " << std::fixed << std::setprecision(1) << real << " s\n";
    finish();
    return kExitSignalBase + signal;
  }
  if (debugger_ && debugger_->killed()) {
    note(phone::gdb::kKilledByDebugger);
    out_ << "qmphone: gdb killed the run after " << format_clock(phone_->now()) << " of virtual time\n";
    finish();
    return kExitKilledByDebugger;
  }
  out_ << "qmphone: " << format_clock(phone_->now()) << " of virtual time in " << std::fixed
       << std::setprecision(1) << real << " s\n";
  return finish();
}

int Session::finish() {
  end_recordings();
  if (shots_) {
    shots_->take(phone_->now(), "end", false);
    const auto sheet = shots_->write_contact_sheet();
    out_ << "qmphone: " << counted(shots_->shots().size(), "screenshot") << " in " << shots_->folder().string() << "/";
    if (sheet) out_ << ", contact sheet " << sheet->string();
    out_ << "\n";
    // The folder was writable at the start: a write that fails since is
    // the run failing to give what was asked for.
    if (shots_->failures() > 0)
      failures_.push_back(counted(shots_->failures(), "screenshot") + " could not be saved, the first " +
                          shots_->first_failure()->string());
    if (!sheet) failures_.push_back("the contact sheet could not be written into " + shots_->folder().string());
  }
  phone_->log().close_stretch();
  sink_->flush();
  if (options_.stats) {
    for (const auto& p : phone_->programs()) {
      auto c = phone_->dispatcher().counts(p->id);
      out_ << "qmphone: stats " << p->name << " (#" << p->id << "): " << counted(c.instructions, "guest instruction")
           << ", " << counted(c.service_calls, "service call") << "\n";
    }
  }
  if (analysis_) {
    std::string command = "qmphone";
    if (options_.script) command += " --script " + options_.script->string();
    for (auto& why : analysis_->finish(out_, command)) failures_.push_back(std::move(why));
  }
  const auto& log = phone_->log();
  // A call that gdb's kill cut short is not the program's fault.
  std::vector<phone::Fault> faults;
  for (const auto& f : log.faults())
    if (!f.what.starts_with(phone::gdb::kKilledByDebugger)) faults.push_back(f);
  for (const auto& f : faults)
    err_ << "qmphone: " << log.secrets().mask_values(phone::format_fault(f)) << phone::repeats_suffix(f.repeats) << "\n";
  if (log.faults_not_kept() > 0)
    err_ << "qmphone: and " << counted(log.faults_not_kept(), "fault") << " more, past the first "
         << phone::EventLog::kFaultsKept << " kinds\n";
  for (const auto& f : failures_) err_ << "qmphone: " << f << "\n";
  const int signal = stopping();
  const int status = !faults.empty() || !failures_.empty() ? kExitFaults : kExitClean;
  if (status != kExitClean)
    err_ << "qmphone: " << counted(faults.size() + log.faults_not_kept(), "program fault") << ", "
         << counted(failures_.size(), "failed action") << "\n";
  if (debugger_) debugger_->run_ended(signal ? kExitSignalBase + signal : status);
  return status;
}

}  // namespace qmphone
