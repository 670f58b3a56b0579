// Key codes and menu events the phone's own windows understand.
#pragma once

namespace phone::gui {

// The joystick keys that move a menu's current item. A program's menu key
// handler sees them first and returns 0 to leave them to the menu.
inline constexpr int kKeyUp = 0x3B;
inline constexpr int kKeyDown = 0x3C;

// Event codes a menu's hook receives (the programs here do not look at them).
inline constexpr int kMenuEventCreate = 1;
inline constexpr int kMenuEventMove = 2;
inline constexpr int kMenuEventRedraw = 3;

}  // namespace phone::gui
