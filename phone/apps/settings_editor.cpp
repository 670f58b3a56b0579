#include "phone/apps/settings_editor.h"

namespace phone {

SettingsEditor::SettingsEditor(Phone& phone) : phone_(phone) { (void)phone_; }
SettingsEditor::~SettingsEditor() = default;

}  // namespace phone
