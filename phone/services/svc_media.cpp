// Sound and vibration: the programs' side of the phone's Media.
#include "phone/lib/text/cp1251.h"
#include "phone/devices/media/media.h"
#include "phone/phone.h"
#include "phone/services/services.h"

namespace phone::svc {

// Plays sound files, answers whether sound may play and sets vibration, all through the phone's
// Media. PlaySoundFile gathers folder, name and volume from guest memory into one request, which
// goes to Media only when everything was readable, a file is named and options were given. Each
// earlier refusal is logged and returns -1.
std::int32_t PlaySoundFile(Phone& phone, std::int32_t flags, gptr<WideHeader> folder, gptr<WideHeader> name,
                           std::int32_t /*task*/, std::int32_t kind, gptr<const SoundOptions> options) {
  Media::PlayRequest request;
  try {
    std::u16string path = phone.texts().read_wide(folder.addr);
    // A separator is added only where one is lacking, and an empty folder gets none, so the name
    // then stands alone.
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    std::u16string file = phone.texts().read_wide(name.addr);
    request.path = u16_to_cp1251(path + file);
    if (file.empty()) {
      phone.log().add("sound", "sound \"" + u16_to_utf8(path) + "\" not played: it names no file");
      return -1;
    }
    if (!options) {
      phone.log().add("sound", "sound \"" + u16_to_utf8(path + file) + "\" not played: no sound options were given");
      return -1;
    }
    request.volume = phone.memory().read<SoundOptions>(options.addr).volume;
  } catch (const GuestFault& e) {
    // A refusal the program can see, rather than the dispatcher's 0.
    phone.fault(e.what());
    phone.log().add("sound", "a sound was not played: its arguments are not readable");
    return -1;
  }
  request.flags = flags;
  request.kind = kind;
  return phone.media().play(request);
}

// The sense is reversed: 0 means that sound may play, 1 that it may not.
std::int32_t SoundCheck(Phone& phone, GuestText, std::int32_t) { return phone.media().may_play() ? 0 : 1; }

std::int32_t SetVibration(Phone& phone, std::uint32_t power) {
  phone.media().set_vibration(power, phone.current_owner());
  return 0;
}

}  // namespace phone::svc
