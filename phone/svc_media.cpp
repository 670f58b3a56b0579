// Sound and vibration: not landed yet; each call is a reported fault with a harmless result.
#include "phone/phone.h"
#include "phone/services.h"

namespace phone::svc {

#define QM_NOT_YET(name) phone.unimplemented(#name)

std::int32_t PlaySoundFile(Phone& phone, std::int32_t, gptr<WideHeader>, gptr<WideHeader>, std::int32_t, std::int32_t, gptr<const SoundOptions>) { QM_NOT_YET(PlaySoundFile); return -1; }
std::int32_t SoundCheck(Phone& phone, GuestText, std::int32_t) { QM_NOT_YET(SoundCheck); return 1; }
std::int32_t SetVibration(Phone& phone, std::uint32_t) { QM_NOT_YET(SetVibration); return 0; }

}  // namespace phone::svc
