/*
 * Keeps a private copy of the file's bytes next to the records that scan_chain found in them.
 * Reads and edits by path go through find, then value_of, then the text conversion in value_text.
 * Records refer to the bytes by offset, so they hold good only while no value changes size.
 */
#include "phone/lib/bcfg/settings_file.h"

#include <algorithm>

#include "phone/lib/bcfg/label_path.h"
#include "phone/lib/bcfg/record_chain.h"
#include "phone/lib/bcfg/value_text.h"

namespace phone::bcfg {

Result<SettingsFile> SettingsFile::parse(std::span<const std::uint8_t> bytes) {
  auto scan = scan_chain(bytes);
  if (scan.broken) return Error{scan.broken->reason};
  return SettingsFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(scan.records));
}

std::span<const std::uint8_t> SettingsFile::value_of(const Record& record) const {
  return std::span<const std::uint8_t>(bytes_).subspan(record.value_offset, record.value_size);
}

// Searches in file order, so the first match wins. The pointer leads into records_ and lasts only
// as long as that vector does.
Result<const Record*> SettingsFile::find(std::string_view path) const {
  auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return path_matches(r, path); });
  if (it == records_.end()) return Error{"no record \"" + std::string(path) + "\""};
  return &*it;
}

Result<std::string> SettingsFile::get(std::string_view path) const {
  auto record = find(path);
  if (!record) return Error{record.error()};
  if ((*record)->type == kTypeLevel) return Error{"\"" + std::string(path) + "\" is a level, it has no value"};
  return format_value(**record, value_of(**record));
}

Status SettingsFile::set(std::string_view path, std::string_view text) {
  auto record = find(path);
  if (!record) return Error{record.error()};
  const Record& r = **record;
  if (r.type == kTypeLevel) return Error{"\"" + std::string(path) + "\" is a level, it has no value"};
  // Encoding finishes before anything is written, so a refused text leaves the bytes as they were.
  auto encoded = encode_value(r, value_of(r), text);
  if (!encoded) return Error{r.path() + ": " + encoded.error()};
  // A different size would overwrite the next header or leave part of the old value behind.
  if (encoded->size() != r.value_size) return Error{r.path() + ": value does not fit its record"};
  std::copy(encoded->begin(), encoded->end(), bytes_.begin() + static_cast<std::ptrdiff_t>(r.value_offset));
  return Done{};
}

}  // namespace phone::bcfg
