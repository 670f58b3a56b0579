#include "phone/gui/gui.h"

namespace phone {

Gui::Gui(Phone& phone) : phone_(phone) { (void)phone_; }
Gui::~Gui() = default;

}  // namespace phone
