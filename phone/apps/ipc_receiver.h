// A program of the phone registered as "Quillmora agent": receives the replies of inter-program queries.
#pragma once

namespace phone {

class Phone;

class IpcReceiver {
 public:
  explicit IpcReceiver(Phone& phone);
  ~IpcReceiver();

 private:
  Phone& phone_;
};

}  // namespace phone
