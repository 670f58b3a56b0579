/*
 * Renders a position by its tick alone, leaving out both counts.
 */
#include "tools/qmphone/rewind/run_position.h"

#include "tools/qmphone/duration.h"

namespace qmphone::rewind {

std::string position_text(const RunPosition& p) { return format_clock(p.tick); }

}  // namespace qmphone::rewind
