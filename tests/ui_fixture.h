// The agent logged in and idle between polls, with helpers for what its
// screens do: an alert on demand, key presses, the call trace of a service
// and the screen's pixels.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "phone/apps/browser.h"
#include "phone/lib/display/blend.h"
#include "phone/devices/gui/gui.h"
#include "phone/devices/media/media.h"
#include "tests/agent_fixture.h"
#include "tools/qmphone/install.h"
#include "tests/media_fixture.h"

namespace qmtest {

class UiTest : public AgentTest {
 protected:
  static constexpr const char* kFolder = "0:\\ZBin\\Quillmora\\";
  static constexpr const char* kSound = "0:\\ZBin\\Quillmora\\Sounds\\message.wav";

  // Polls every 10 minutes, so no poll comes between the steps of a test
  // unless it runs that long.
  void boot(const Edits& extra = {}) {
    Edits e{{cfg::kTimeout, "10"}};
    e.insert(e.end(), extra.begin(), extra.end());
    write_settings(account_settings(e));
    // The project's pictures and sound, as the runner installs them.
    auto failed = qmphone::install_assets(phone(), QM_ASSET_DIR, kFolder);
    ASSERT_FALSE(failed) << *failed;
    peer();
    start_agent();
    ASSERT_TRUE(run_polls(1));
    phone().log().set_tracing(true);
  }

  void put_sound() {
    ASSERT_TRUE(phone().drives().write_file(kSound, wav_file(8000, 1, 8, 800)));
  }

  // A feed answer whose messages grew, and the alert step that follows it.
  void alert() {
    write_feed("old_feed", {});
    qmservice::Counters c;
    c.messages = 3;
    write_feed("feed_info", c);
    call(agent(), "AlertStep");
    phone().settle();
  }

  void press(int key) {
    phone().press_key(key);
    phone().settle();
  }

  std::vector<phone::TraceEntry> calls(const std::string& service) { return phone().log().calls_of(service); }
  std::vector<std::string> args_of(const std::string& service) {
    std::vector<std::string> out;
    for (const auto& c : calls(service)) out.push_back(c.args);
    return out;
  }

  phone::Gui& gui() { return phone().gui(); }
  int top() { return gui().top_id(); }
  bool agent_window_on_top() {
    for (const auto& w : gui().windows())
      if (w.id == top()) return w.owner == agent().id;
    return false;
  }
  int open_agent_windows() {
    int n = 0;
    for (const auto& w : gui().windows()) n += w.owner == agent().id;
    return n;
  }

  struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rgb& c) {
      return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
    }
  };
  Rgb at(int x, int y) {
    auto c = phone::display::rgb8_from_rgb565(gui().pixel(x, y));
    return {c.r, c.g, c.b};
  }

  void set_colour(const std::string& name, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t v[4] = {r, g, b, a};
    phone().memory().write_bytes(sym(agent(), name), v);
  }
};

}  // namespace qmtest
