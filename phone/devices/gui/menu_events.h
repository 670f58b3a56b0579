// Menu events the phone's own windows send; the key codes are platform/keys.h.
#pragma once

#include "platform/keys.h"

namespace phone::gui {

// Event codes a menu's hook receives (the programs here do not look at them).
inline constexpr int kMenuEventCreate = 1;
inline constexpr int kMenuEventMove = 2;
inline constexpr int kMenuEventRedraw = 3;

}  // namespace phone::gui
