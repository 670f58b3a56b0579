#include "phone/apps/browser.h"

namespace phone {

Browser::Browser(Phone& phone) : phone_(phone) { (void)phone_; }
Browser::~Browser() = default;

}  // namespace phone
