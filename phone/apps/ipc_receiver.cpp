#include "phone/apps/ipc_receiver.h"

namespace phone {

IpcReceiver::IpcReceiver(Phone& phone) : phone_(phone) { (void)phone_; }
IpcReceiver::~IpcReceiver() = default;

}  // namespace phone
