// The engine's translations of program code carry the hooks that existed
// when they were made. After a hook comes or goes, the code programs can
// run (the phone's stubs and the images) is translated again. A whole flush
// of the engine would clear its entire code buffer, which costs more than a
// day's run.
#pragma once

#include <unicorn/unicorn.h>

#include "phone/machine/guest_memory.h"

namespace qmphone {

inline void retranslate_program_code(uc_struct* uc) {
  using namespace phone::layout;
  uc_ctl_remove_cache(uc, kStubBase, kStubBase + kStubSize);
  uc_ctl_remove_cache(uc, kImageBase, kImageEnd);
}

}  // namespace qmphone
