// A settings file held in memory: its bytes and the records its headers
// describe. Values are read and edited by label path (see label_path.h);
// an edit changes only the value's bytes, so the file serializes back to
// the bytes it was read from except where it was edited.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phone/lib/bcfg/record.h"
#include "phone/lib/bcfg/result.h"

namespace phone::bcfg {

class SettingsFile {
 public:
  // Fails when the record chain is broken; the reason names the record.
  static Result<SettingsFile> parse(std::span<const std::uint8_t> bytes);

  const std::vector<Record>& records() const { return records_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::span<const std::uint8_t> value_of(const Record& record) const;

  // The first record the path addresses; level markers that open a level
  // can be found, closing markers cannot.
  Result<const Record*> find(std::string_view path) const;
  Result<std::string> get(std::string_view path) const;
  Status set(std::string_view path, std::string_view text);

 private:
  SettingsFile(std::vector<std::uint8_t> bytes, std::vector<Record> records)
      : bytes_(std::move(bytes)), records_(std::move(records)) {}

  std::vector<std::uint8_t> bytes_;
  std::vector<Record> records_;
};

}  // namespace phone::bcfg
