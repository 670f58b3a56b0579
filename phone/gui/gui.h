// Windows, menus, the screen and the idle screen of the phone.
#pragma once

namespace phone {

class Phone;

class Gui {
 public:
  explicit Gui(Phone& phone);
  ~Gui();

 private:
  Phone& phone_;
};

}  // namespace phone
