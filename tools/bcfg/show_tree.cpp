/*
 * Prints the records in one pass, in the order the file object lists them. Indentation comes from
 * the depth each record carries, so no stack of open levels is kept and level closes are simply
 * skipped. The value part is built by type, with secrets handled ahead of that choice.
 */
#include "tools/bcfg/show_tree.h"

#include <cstdio>
#include <string>

#include "phone/lib/bcfg/le_bytes.h"
#include "phone/lib/bcfg/value_text.h"
#include "phone/lib/secrets/redactor.h"

namespace bcfg_cli {
namespace {

using phone::bcfg::Record;

// Needs at least one step, since it reads the last. Ordinal 1 stays bare; a label "Item" with
// ordinal 2 becomes "Item#2".
std::string name_in_level(const Record& r) {
  const auto& step = r.steps.back();
  std::string name = step.label.empty() ? "(no label)" : step.label;
  if (step.ordinal > 1) name += "#" + std::to_string(step.ordinal);
  return name;
}

std::string limits(const Record& r) {
  return std::to_string(r.min) + ".." + std::to_string(r.max);
}

std::string describe(const Record& r, const phone::bcfg::SettingsFile& file) {
  using namespace phone::bcfg;
  auto value = file.value_of(r);
  std::string shown = format_value(r, value);
  // Tested before the switch, so a secret of whatever type never reaches a branch that prints its
  // value.
  if (r.is_secret()) {
    // Neither the value nor its length: an empty one shows as empty.
    shown = shown.empty() ? "\"\"" : std::string(phone::secrets::kMask);
    return shown + "  [" + type_name(r.type) + ", length " + limits(r) + "]";
  }
  switch (r.type) {
    case kTypeFolder:
    case kTypeText:
      return "\"" + shown + "\"  [" + type_name(r.type) + ", length " + limits(r) + "]";
    case kTypeInt:
      return shown + "  [int, " + limits(r) + "]";
    case kTypeSelect: {
      auto items = item_texts(r, value);
      auto index = read_i32(value, 0);
      // The sign is tested before the cast, as a negative index would turn into a huge size. An
      // index outside the list prints as the bare number.
      if (index >= 0 && static_cast<std::size_t>(index) < items.size()) shown += " \"" + items[index] + "\"";
      std::string list;
      for (std::size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + std::to_string(i) + " \"" + items[i] + "\"";
      return shown + "  [select: " + list + "]";
    }
    case kTypePosition:
      return shown + "  [position x,y, each " + limits(r) + "]";
    case kTypeColor:
      return shown + "  [colour r,g,b,a]";
    default:
      return {};
  }
}

}  // namespace

void print_tree(const phone::bcfg::SettingsFile& file, std::ostream& out) {
  for (const auto& r : file.records()) {
    if (r.is_level_close()) continue;
    char offset[16];
    // Sixteen bytes hold "0x", up to eleven hex digits, two spaces and the terminator; snprintf
    // would cut anything longer.
    std::snprintf(offset, sizeof offset, "0x%04zX  ", r.offset);
    out << offset << std::string(2 * r.depth, ' ') << name_in_level(r);
    if (r.is_level_open()) {
      out << "/\n";
    } else {
      out << " = " << describe(r, file) << '\n';
    }
  }
}

}  // namespace bcfg_cli
