// List menus: not landed yet; each call is a reported fault with a harmless result.
#include "phone/phone.h"
#include "phone/services.h"

namespace phone::svc {

// Expands to a call on the local phone with the service's name as a string, so each function using
// it must call its first parameter phone.
#define QM_NOT_YET(name) phone.unimplemented(#name)

std::int32_t MenuCurrentItem(Phone& phone, gptr<void>) { QM_NOT_YET(MenuCurrentItem); return 0; }
void MenuSetItemIcon(Phone& phone, gptr<void>, std::int32_t, std::int32_t) { QM_NOT_YET(MenuSetItemIcon); }
void MenuHint(Phone& phone) { QM_NOT_YET(MenuHint); }
// Nothing is allocated: the caller gets a null address, as from MenuAllocItem, and there is no
// block to fill or free.
gptr<WideHeader> MenuAllocText(Phone& phone, gptr<void>, std::int32_t) { QM_NOT_YET(MenuAllocText); return 0; }
void MenuSetIconArray(Phone& phone, gptr<void>, gptr<void>, gptr<gptr<char>>) { QM_NOT_YET(MenuSetIconArray); }
// The descriptor and header are not read, and 0 comes back in place of a menu id.
std::int32_t MenuCreate(Phone& phone, std::int32_t, std::int32_t, gptr<const MenuDesc>, gptr<const MenuHeader>, std::int32_t, std::int32_t, gptr<void>) { QM_NOT_YET(MenuCreate); return 0; }
void MenuSetItemText(Phone& phone, gptr<void>, gptr<void>, gptr<WideHeader>, gptr<WideHeader>, std::int32_t) { QM_NOT_YET(MenuSetItemText); }
gptr<void> MenuAllocItem(Phone& phone, gptr<void>) { QM_NOT_YET(MenuAllocItem); return 0; }

}  // namespace phone::svc
