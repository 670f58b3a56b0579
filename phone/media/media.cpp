/*
 * Builds the media device, which so far only keeps its phone.
 */
#include "phone/media/media.h"

namespace phone {

Media::Media(Phone& phone) : phone_(phone) { (void)phone_; }
Media::~Media() = default;

}  // namespace phone
