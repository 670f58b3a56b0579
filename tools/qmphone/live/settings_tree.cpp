/*
 * Turns a parsed settings file into one flat JSON list for the page. Nesting is carried by each
 * record's depth, so records that close a level are dropped.
 */
#include "tools/qmphone/live/settings_tree.h"

#include <nlohmann/json.hpp>

#include "phone/lib/bcfg/value_text.h"

namespace qmphone::live {

namespace {

// Invalid UTF-8 is replaced in the output; the library's default would throw on it.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string settings_tree_json(const std::string& guest_path_utf8, const phone::bcfg::SettingsFile& file) {
  using namespace phone::bcfg;
  auto records = nlohmann::json::array();
  for (const auto& r : file.records()) {
    if (r.is_level_close()) continue;
    const auto& step = r.steps.back();
    // Records sharing a label are told apart by ordinal: the second "Account" is named
    // "Account#2", the first stays plain.
    nlohmann::json j{{"path", r.path()},
                     {"name", step.ordinal > 1 ? step.label + "#" + std::to_string(step.ordinal) : step.label},
                     {"depth", r.depth},
                     {"type", type_name(r.type)}};
    if (!r.is_level_open()) {
      j["min"] = r.min;
      j["max"] = r.max;
      const auto value = file.value_of(r);
      const auto text = format_value(r, value);
      // A password leaves here only as a yes or no.
      if (r.type == kTypePassword) j["set"] = !text.empty();
      else j["value"] = text;
      if (r.type == kTypeSelect) j["items"] = item_texts(r, value);
    }
    records.push_back(std::move(j));
  }
  return dump({{"file", guest_path_utf8}, {"records", std::move(records)}});
}

std::string settings_error_json(const std::string& guest_path_utf8, const std::string& why) {
  return dump({{"file", guest_path_utf8}, {"error", why}});
}

}  // namespace qmphone::live
