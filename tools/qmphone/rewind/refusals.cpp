/*
 * Derives the reason a run cannot rewind from its options; an outside service is reported ahead of
 * realtime when both apply.
 */
#include "tools/qmphone/rewind/refusals.h"

#include <variant>

namespace qmphone::rewind {

std::optional<std::string> refusal_for(const RunOptions& options) {
  if (!std::holds_alternative<BuiltinService>(options.service)) return std::string(kRefusedOutsideService);
  if (options.realtime) return std::string(kRefusedRealtime);
  return std::nullopt;
}

}  // namespace qmphone::rewind
