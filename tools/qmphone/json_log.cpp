/*
 * Builds one JSON object per event, service call or fault, and appends it to the log file with a
 * newline. The json_line overloads make the text alone, so other callers can use the same text
 * without a file; the write overloads add only the line end.
 */
#include "tools/qmphone/json_log.h"

#include <nlohmann/json.hpp>

#include "platform/phone_constants.h"
#include "tools/qmphone/duration.h"

namespace qmphone {

namespace {

// Texts come from guest memory through the phone's conversions; a stray
// byte that is not UTF-8 must not abort the log, so it is replaced.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string json_line(const phone::Event& e) {
  return dump({{"tick", e.tick}, {"time", format_clock(e.tick)}, {"kind", e.kind}, {"text", e.text}});
}

std::string json_line(const phone::TraceEntry& t) {
  nlohmann::json j{{"tick", t.tick},       {"time", format_clock(t.tick)},
                   {"kind", "call"},       {"task", t.task == UiTask ? "ui" : "worker"},
                   {"program", t.program}, {"service", t.service},
                   {"number", t.number},   {"args", t.args}};
  // An empty result and a zero repeat count are left out, so a reader must take a missing key as
  // that.
  if (!t.result.empty()) j["result"] = t.result;
  if (t.repeats > 0) j["repeated"] = t.repeats;
  return dump(j);
}

std::string json_line(const phone::Fault& f, const std::string& text) {
  nlohmann::json j{{"tick", f.tick},       {"time", format_clock(f.tick)}, {"kind", "fault"},
                   {"text", text},         {"program", f.program},        {"pc", f.pc},
                   {"function", f.location}, {"calls", f.calls}};
  // The address is written only together with the kind of access, so a fault without one shows no
  // misleading address.
  if (!f.access.empty()) {
    j["access"] = f.access;
    j["address"] = f.address;
  }
  return dump(j);
}

// A failed open does not throw; it leaves the stream in a failed state, which ok() reports.
JsonLog::JsonLog(const std::filesystem::path& file) : out_(file, std::ios::binary | std::ios::trunc) {}

void JsonLog::write(const phone::Event& e) { out_ << json_line(e) << '\n'; }
void JsonLog::write(const phone::TraceEntry& t) { out_ << json_line(t) << '\n'; }
void JsonLog::write(const phone::Fault& f, const std::string& text) { out_ << json_line(f, text) << '\n'; }

}  // namespace qmphone
