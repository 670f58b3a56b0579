// A phone with the agent installed, a settings file written with chosen
// values, and the service peer on an ephemeral loopback port to which the
// phone routes the service's server; the phone steps the peer in its own
// thread, so each run is a pure function of the test's inputs. Helpers run the agent until it has
// logged in or polled, and read its counters, cookies and timers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/text/cp1251.h"
#include "phone/devices/data_connection/data_connection.h"
#include "phone/lib/vfs/drives.h"
#include "platform/settings_records.h"
#include "platform/ticks.h"
#include "tests/phone_fixture.h"
#include "tools/qmphone/agent_secrets.h"
#include "tools/qmphone/stepped_peer.h"
#include "tools/qmservice/service_peer.h"

namespace qmtest {

// Label paths of the settings most tests change.
namespace cfg {
inline const std::string kEmail = "Email";
inline const std::string kPass = "Пароль";
inline const std::string kFolder = "Папка эльфа";
inline const std::string kTimeout = "Время обновления(мин.)";
inline const std::string kReconnect = "Подключение/Таймаут при подключении(сек.)";
inline const std::string kMessageOnError = "Подключение/Сообщать об ошибке";
}  // namespace cfg

class AgentTest : public PhoneTest {
 public:
  using Edits = std::vector<std::pair<std::string, std::string>>;  // label path, UTF-8 value

  static constexpr const char* kDrive4Settings = "4:\\ZBin\\etc\\Quillmora.bcfg";
  static constexpr const char* kDrive0Settings = "0:\\ZBin\\etc\\Quillmora.bcfg";
  static constexpr std::size_t kBlockSize = settings_record::kAgentBlockSize;
  static constexpr std::uint64_t kTicksPerMinute = ticks::kPerMinute;
  static constexpr std::uint64_t kReconnectTicksPerSecond = ticks::kPerWholeSecond;
  static inline const std::string kEmail = "reader@quillmora.example";
  static inline const std::string kPassword = "correct horse";

 protected:
  AgentTest() {
    qmphone::tell_agent_secrets(phone().log());
    phone().drives().make_dirs("4:\\ZBin\\etc");
    phone().drives().make_dirs("0:\\ZBin\\etc");
  }

  // ---- settings

  // The agent's compiled-in block, as its image holds it before main runs.
  static const std::vector<std::uint8_t>& default_settings() {
    static const std::vector<std::uint8_t> bytes = [] {
      auto root = fresh_root("defaults");
      std::vector<std::uint8_t> out;
      {
        phone::Phone p(root);
        std::filesystem::create_directories(root / "0" / "ZBin");
        std::filesystem::copy_file(image_file("qmagent"), root / "0" / "ZBin" / "qmagent.elf");
        auto loaded = p.load_program("0:\\ZBin\\qmagent.elf");
        if (loaded.program) {
          if (auto at = loaded.program->address_of("config_block")) {
            auto view = p.memory().view(*at, kBlockSize);
            out.assign(view.begin(), view.end());
          }
        }
      }
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
      return out;
    }();
    return bytes;
  }

  // The default block with the edits applied through the record headers.
  std::vector<std::uint8_t> settings_with(const Edits& edits) {
    auto file = phone::bcfg::SettingsFile::parse(default_settings());
    EXPECT_TRUE(file) << file.error();
    if (!file) return {};
    for (const auto& [label, value] : edits) {
      auto done = file->set(label, value);
      EXPECT_TRUE(done) << label << ": " << done.error();
    }
    return {file->bytes().begin(), file->bytes().end()};
  }

  // Credentials of the peer's account, and short connection time-outs.
  Edits account_settings(const Edits& extra = {}) {
    Edits e{{cfg::kEmail, kEmail}, {cfg::kPass, kPassword}, {cfg::kTimeout, "1"}, {cfg::kReconnect, "2"}};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }

  // Puts a text into a field of a block as raw bytes, NUL-filled to the
  // field's end: what the editor's limits would refuse (an empty e-mail).
  static void put_field(std::vector<std::uint8_t>& block, std::size_t offset, std::size_t width,
                        const std::string& cp1251) {
    for (std::size_t i = 0; i < width; ++i) block[offset + i] = i < cp1251.size() ? std::uint8_t(cp1251[i]) : 0;
  }
  static constexpr std::size_t kEmailValue = 0x000 + 44, kPassValue = 0x0AC + 44, kTextWidth = 128;

  void write_bytes(const std::string& guest_path, std::span<const std::uint8_t> bytes) {
    ASSERT_TRUE(phone().drives().write_file(guest_path, bytes)) << guest_path;
  }
  void write_settings(const Edits& edits, const std::string& guest_path = kDrive4Settings) {
    write_bytes(guest_path, settings_with(edits));
  }
  std::vector<std::uint8_t> read_bytes(const std::string& guest_path) {
    auto text = phone().drives().read_file(guest_path);
    if (!text) return {};
    return {text->begin(), text->end()};
  }

  // ---- the service peer

  // Started on first use, with the account of account_settings().
  qmservice::ServicePeer& peer() {
    if (!peer_) {
      peer_ = std::make_unique<qmservice::ServicePeer>();
      peer_->add_account(kEmail, kPassword, {});
      // Stepped in the phone's thread, so the clock knows when it is quiet.
      std::uint16_t port = peer_->open(0);
      stepped_ = std::make_unique<qmphone::SteppedPeer>(*peer_);
      phone().set_local_peer(stepped_.get());
      EXPECT_TRUE(phone().data_connection().route_service("127.0.0.1", port));
    }
    return *peer_;
  }

  // Feed requests the peer has received.
  std::vector<qmservice::RecordedRequest> requests_to(const std::string& path) {
    std::vector<qmservice::RecordedRequest> out;
    for (auto& r : peer().requests())
      if (r.path == path) out.push_back(std::move(r));
    return out;
  }

  // ---- the agent

  phone::Program& start_agent() {
    agent_ = &start("qmagent");
    return *agent_;
  }
  phone::Program& agent() {
    EXPECT_TRUE(agent_) << "the agent was not started";
    return *agent_;
  }
  // The daemon's state machine, while it runs.
  phone::Machine* daemon() {
    auto desc = agent().address_of("NSDCSM");
    for (phone::Machine* m : phone().machines().of_owner(agent().id))
      if (desc && m->desc == *desc) return m;
    return nullptr;
  }

  int int_global(const std::string& name) { return global<std::int32_t>(agent(), name); }
  void set_int_global(const std::string& name, std::int32_t v) { phone().memory().write(sym(agent(), name), v); }
  std::string text_of(const std::string& name) { return text_global(agent(), name); }
  void set_text(const std::string& name, const std::string& cp1251) {
    std::vector<std::uint8_t> bytes(cp1251.begin(), cp1251.end());
    bytes.push_back(0);
    phone().memory().write_bytes(sym(agent(), name), bytes);
  }

  qmservice::Counters read_feed(const std::string& pointer_name) {
    std::uint32_t rec = global<std::uint32_t>(agent(), pointer_name);
    auto at = [&](int i) { return phone().memory().read<std::int32_t>(rec + 4 * i); };
    qmservice::Counters c;
    c.messages = at(0);
    c.friends = at(1);
    c.events = at(2);
    c.photos = at(3);
    c.videos = at(4);
    c.groups = at(5);
    return c;
  }
  qmservice::Counters feed_info() { return read_feed("feed_info"); }
  qmservice::Counters old_feed() { return read_feed("old_feed"); }
  void write_feed(const std::string& pointer_name, const qmservice::Counters& c) {
    std::uint32_t rec = global<std::uint32_t>(agent(), pointer_name);
    const std::int32_t v[6] = {c.messages, c.friends, c.events, c.photos, c.videos, c.groups};
    for (int i = 0; i < 6; ++i) phone().memory().write(rec + 4 * i, v[i]);
  }

  qmservice::Cookies cookies() {
    return {text_of("remixpass"), text_of("remixmid"), text_of("remixchk"), text_of("remixsid")};
  }

  std::optional<phone::TimerQueue::Armed> timer(const std::string& name) {
    return phone().timers().get(sym(agent(), name));
  }
  // Ticks until the named timer fires; nothing when it is not armed.
  std::optional<std::uint64_t> timer_left(const std::string& name) {
    auto t = timer(name);
    if (!t) return std::nullopt;
    return t->expiry - phone().now();
  }
  bool timer_calls(const std::string& name, const std::string& callback) {
    auto t = timer(name);
    return t && t->callback == sym(agent(), callback);
  }

  // ---- running

  bool logged_in() { return int_global("mode") == 2 && !text_of("remixsid").empty(); }
  bool run_until_logged_in(std::uint64_t max_ticks = 10 * kTicksPerMinute) {
    return phone().run_until([&] { return logged_in(); }, max_ticks);
  }

  // A poll has ended when refresh is armed for a later tick than before and
  // no cycle is in progress.
  bool poll_done(std::optional<std::uint64_t> before) {
    auto t = timer("refresh");
    return t && (!before || t->expiry != *before) && int_global("connect_state") == 0;
  }
  bool run_polls(int n, std::uint64_t max_ticks_each = 3 * kTicksPerMinute) {
    for (int i = 0; i < n; ++i) {
      auto t = timer("refresh");
      std::optional<std::uint64_t> before = t ? std::optional(t->expiry) : std::nullopt;
      if (!phone().run_until([&] { return poll_done(before); }, max_ticks_each)) return false;
    }
    return true;
  }
  // The start most tests share: the account in the settings (with the
  // edits given on top), the peer up, the agent started, and the polls done.
  // False when the login or a poll did not come.
  struct Start {
    Edits settings{};
    bool wait_for_login = false;  // see the login through before counting polls
    int polls = 1;
  };
  bool start_polling(const Start& s) {
    write_settings(account_settings(s.settings));
    peer();
    start_agent();
    if (s.wait_for_login && !run_until_logged_in()) return false;
    return run_polls(s.polls);
  }
  bool start_polling() { return start_polling(Start{}); }


  std::vector<std::string> events_of(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& e : phone().log().events_of(kind)) out.push_back(e.text);
    return out;
  }

  std::unique_ptr<qmservice::ServicePeer> peer_;
  std::unique_ptr<qmphone::SteppedPeer> stepped_;
  phone::Program* agent_ = nullptr;
};

}  // namespace qmtest
