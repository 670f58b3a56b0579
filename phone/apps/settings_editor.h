// The phone's settings editor: the program that opens .bcfg files. It reads
// a file by its record headers (phone/bcfg), edits values by label path
// within each record's limits, and on saving writes the file through the
// drives and tells the programs with message 1009, data0 = the file's path.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "phone/lib/bcfg/result.h"
#include "phone/lib/bcfg/settings_file.h"

namespace phone {

class Phone;

class SettingsEditor {
 public:
  explicit SettingsEditor(Phone& phone);
  ~SettingsEditor();
  SettingsEditor(const SettingsEditor&) = delete;
  SettingsEditor& operator=(const SettingsEditor&) = delete;

  // What ExecuteFile does for a .bcfg file. The guest path (Windows-1251) is
  // kept exactly as given; it is what message 1009 carries back.
  bcfg::Status open(const std::string& guest_path);
  void close();
  bool is_open() const { return file_.has_value(); }
  const std::string& open_path() const { return path_; }
  const bcfg::SettingsFile* file() const { return file_ ? &*file_ : nullptr; }

  // Edits of the open file, by label path such as "Email" or
  // "Подключение/Таймаут при подключении(сек.)"; values as UTF-8 text.
  bcfg::Status set(std::string_view label_path, std::string_view utf8_value);
  bcfg::Result<std::string> get(std::string_view label_path) const;
  // Writes the open file and posts message 1009 with its path.
  bcfg::Status save();

  // Open, edit and save in one go, as a user would; the editor need not
  // have been opened by a program. Stops at the first refused edit, and
  // then nothing is saved.
  using Edit = std::pair<std::string, std::string>;
  bcfg::Status edit_and_save(const std::string& guest_path, const std::vector<Edit>& edits);

 private:
  std::uint32_t path_text(const std::string& guest_path);
  void learn_passwords();

  Phone& phone_;
  std::string path_;
  std::optional<bcfg::SettingsFile> file_;
  // The texts message 1009 points to, one per path, kept for the phone's life.
  std::map<std::string, std::uint32_t> path_texts_;
};

}  // namespace phone
