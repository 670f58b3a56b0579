/*
 * Sets up a simulated phone in a temporary folder of its own, with the agent installed, its
 * account filled in and its traffic routed to a local server that gives standing answers. The
 * constructor does this in order and throws if a checked step fails; for the logged-in stage it
 * also starts the agent and runs the phone until the login shows in guest memory. The other
 * methods act on that same phone, server and program, so each call sees what earlier ones left
 * behind.
 */
#include "fuzz/support/agent_harness.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "fuzz/support/guest_coverage.h"
#include "phone/devices/data_connection/data_connection.h"
#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/text/cp1251.h"
#include "phone/lib/vfs/drives.h"
#include "platform/session_cookies.h"
#include "programs/qmagent/settings/config_data.h"
#include "tools/qmphone/install.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {
constexpr const char* kEmail = "reader@quillmora.example";
constexpr const char* kPassword = "correct horse";
}  // namespace

std::string AgentHarness::answer(const std::string& name) {
  std::ifstream in(fs::path(QM_SOURCE_DIR) / "fuzz" / "answers" / name, std::ios::binary);
  if (!in) throw std::runtime_error("no standing answer " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

AgentHarness::AgentHarness(Stage stage) {
  // The process id and a random number keep harnesses that run side by side out of each other's
  // folders.
  root_ = fs::temp_directory_path() / ("qmfuzz-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(root_ / "0");
  fs::create_directories(root_ / "4");
  phone_ = std::make_unique<phone::Phone>(root_);
  phone_->set_heap_check(true);
  // A loaded machine must not make a slow service look like runaway code;
  // an endless loop is still stopped, and the snapshot's alarm ends a hang.
  phone_->cpu().set_runaway_limit_us(20'000'000);
  count_guest_blocks(*phone_);
  fs::create_directories(root_ / "0" / "ZBin");
  fs::copy_file(fs::path(QM_CHECKED_IMAGE_DIR) / "qmagent.elf", root_ / "0" / "ZBin" / "qmagent.elf");
  if (auto why = qmphone::install_assets(*phone_, QM_ASSET_DIR, "0:\\ZBin\\Quillmora\\")) throw std::runtime_error(*why);
  phone_->drives().make_dirs("4:\\ZBin\\etc");
  phone_->drives().make_dirs("0:\\ZBin\\etc");
  auto settings = account_settings();
  phone_->drives().write_file(kDrive4Settings, settings);
  server_ = std::make_unique<AnswerServer>(*phone_);
  server_->set_standing("/login.php", answer("login.http"));
  server_->set_standing("/feed.php", answer("feed-quiet.http"));
  if (!phone_->data_connection().route_service("127.0.0.1", server_->port())) throw std::runtime_error("cannot route the service");
  if (stage == Stage::kLoggedIn) {
    if (!start_agent() || !phone_->run_until([&] { return logged_in(); }, 10 * kMinute))
      throw std::runtime_error("the agent did not log in: " + faults());
    // Let the first poll end, so the snapshot stands between two polls.
    phone_->run_for(kMinute / 4);
  }
  // Stops here on a fault from setup, so that one found later comes from what ran afterwards.
  if (!faults().empty()) throw std::runtime_error("faults while setting up: " + faults());
}

// The server was built on the phone, so it goes first; both are gone before their folder is
// removed. The error code keeps a failed removal from throwing.
AgentHarness::~AgentHarness() {
  server_.reset();
  phone_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::vector<std::uint8_t> AgentHarness::account_settings() const {
  // The agent's compiled-in block, as the runner writes it (a test checks
  // that the image holds the same bytes).
  auto file = phone::bcfg::SettingsFile::parse(config_default_bytes());
  if (!file) throw std::runtime_error("the agent's settings block does not parse");
  // The one-minute update period is longer than the quarter minute the constructor runs after
  // login.
  const std::pair<const char*, const char*> edits[] = {
      {"Email", kEmail}, {"Пароль", kPassword}, {"Время обновления(мин.)", "1"},
      {"Подключение/Таймаут при подключении(сек.)", "2"}};
  for (const auto& [label, value] : edits) {
    if (!file->set(label, value)) throw std::runtime_error(std::string("cannot set ") + label);
  }
  return {file->bytes().begin(), file->bytes().end()};
}

bool AgentHarness::start_agent() {
  auto r = phone_->start_program("0:\\ZBin\\qmagent.elf");
  agent_ = r.program;
  return agent_ != nullptr;
}

// Judged from the agent's own variables: mode must be 2 and the session cookie's first byte
// nonzero. A missing symbol counts as not logged in.
bool AgentHarness::logged_in() {
  if (!agent_ || !agent_->live) return false;
  auto mode = agent_->address_of("mode");
  auto sid = agent_->address_of(QM_COOKIE_SID);
  return mode && sid && phone_->memory().read<std::int32_t>(*mode) == 2 && phone_->memory().read<std::uint8_t>(*sid) != 0;
}

// Counts only new requests: with 3 already recorded, it turns true at the 4th.
bool AgentHarness::requests_within(std::uint64_t ticks) {
  std::size_t before = server_->requests().size();
  return phone_->run_until([&] { return server_->requests().size() > before; }, ticks);
}

// Matches by descriptor address, as the agent may own several machines.
phone::Machine* AgentHarness::daemon() {
  if (!agent_ || !agent_->live) return nullptr;
  auto desc = agent_->address_of("NSDCSM");
  for (phone::Machine* m : phone_->machines().of_owner(agent_->id))
    if (desc && m->desc == *desc) return m;
  return nullptr;
}

void AgentHarness::close_agent() {
  if (phone::Machine* d = daemon()) phone_->machines().close(d->id);
  phone_->run_for(100);
}

std::string AgentHarness::faults() const {
  std::string out;
  for (const auto& f : phone_->log().faults()) out += phone::format_fault(f) + "\n";
  return out;
}

// The first call that succeeds fixes the stage; later calls get the same harness whatever they
// pass.
AgentHarness& harness(Stage stage) {
  static AgentHarness h(stage);
  return h;
}

}  // namespace fuzz
