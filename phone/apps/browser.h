// The phone's browser: opens .url files and records the links it loads.
#pragma once

namespace phone {

class Phone;

class Browser {
 public:
  explicit Browser(Phone& phone);
  ~Browser();

 private:
  Phone& phone_;
};

}  // namespace phone
