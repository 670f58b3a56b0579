/*
 * Holds a reference to the phone and does nothing else.
 */
#include "phone/network/network.h"

namespace phone {

Network::Network(Phone& phone) : phone_(phone) { (void)phone_; }
Network::~Network() = default;

}  // namespace phone
