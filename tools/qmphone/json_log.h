// The event log as JSON lines (--log FILE): one object per event, and per
// traced service call when tracing, written as they happen.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "phone/firmware/event_log.h"

namespace qmphone {

class JsonLog {
 public:
  // Opens (truncates) the file; ok() says whether that worked.
  explicit JsonLog(const std::filesystem::path& file);
  bool ok() const { return static_cast<bool>(out_); }

  void write(const phone::Event& e);
  void write(const phone::TraceEntry& t);
  void write(const phone::Fault& f, const std::string& text);
  void flush() { out_.flush(); }

 private:
  std::ofstream out_;
};

// The JSON text of one line, without its newline.
std::string json_line(const phone::Event& e);
std::string json_line(const phone::TraceEntry& t);
// A fault's event with its fields: where (program, pc, function), the
// service calls in progress, outermost first, and a bad access's kind and
// address. `text` is the event's text, redacted.
std::string json_line(const phone::Fault& f, const std::string& text);

}  // namespace qmphone
