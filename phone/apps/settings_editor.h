// The phone's settings editor: opens .bcfg files by their record headers.
#pragma once

namespace phone {

class Phone;

class SettingsEditor {
 public:
  explicit SettingsEditor(Phone& phone);
  ~SettingsEditor();

 private:
  Phone& phone_;
};

}  // namespace phone
