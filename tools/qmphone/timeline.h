// The event log as a person reads it on the terminal: one line per event
// with its virtual time. The texts come redacted (the event sink).
#pragma once

#include <string>

#include "phone/firmware/event_log.h"

namespace qmphone {

// "01:23.456  popup     Новые события!"
std::string timeline_line(const phone::Event& e);
// "01:23.456  call      [ui] qmagent MemAlloc(24) -> 0x00412000"
std::string trace_line(const phone::TraceEntry& t);

}  // namespace qmphone
