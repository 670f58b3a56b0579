// A phone running the gui_probe image, with helpers for the window order
// the probe notes, the messages the phone posts and the screen's pixels.
#pragma once

#include <string>
#include <vector>

#include "phone/lib/display/blend.h"
#include "phone/devices/gui/gui.h"
#include "tests/phone_fixture.h"

namespace qmtest {

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

class GuiTest : public PhoneTest {
 protected:
  GuiTest() {
    phone().dispatcher().add_message_hook([this](const Message& m, std::uint32_t) {
      if (m.code == kMsgGuiClosed) closed_.push_back(static_cast<int>(m.data0.addr));
    });
  }

  phone::Gui& gui() { return phone().gui(); }
  phone::Program& probe() {
    if (!probe_) probe_ = &start("gui_probe");
    return *probe_;
  }

  std::string order() { return text_global(probe(), "order"); }
  void clear_order() {
    phone().memory().write<std::int32_t>(sym(probe(), "order_len"), 0);
    phone().memory().fill(sym(probe(), "order"), 0, 256);
  }
  void set_int(const std::string& name, std::int32_t v) { phone().memory().write(sym(probe(), name), v); }
  std::int32_t get_int(const std::string& name) { return global<std::int32_t>(probe(), name); }

  void press(int key) {
    phone().press_key(key);
    phone().settle();
  }

  Rgb at(int x, int y) {
    auto c = phone::display::rgb8_from_rgb565(gui().pixel(x, y));
    return {c.r, c.g, c.b};
  }

  std::vector<int> closed_;  // data0 of every message 152, in order
  phone::Program* probe_ = nullptr;
};

}  // namespace qmtest
