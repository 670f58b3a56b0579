// The vibration motor and the sound player of the phone.
#pragma once

namespace phone {

class Phone;

class Media {
 public:
  explicit Media(Phone& phone);
  ~Media();

 private:
  Phone& phone_;
};

}  // namespace phone
