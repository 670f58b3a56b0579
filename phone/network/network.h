// The phone's data connection: sockets, routing to loopback, socket events.
#pragma once

namespace phone {

class Phone;

class Network {
 public:
  explicit Network(Phone& phone);
  ~Network();

 private:
  Phone& phone_;
};

}  // namespace phone
