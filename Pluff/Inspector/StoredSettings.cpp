/*
 * Loads and stores the settings in use as one text.
 */
#include "Pluff/Inspector/StoredSettings.h"

#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/UserDefaults.h"

namespace pluff {

ProcessParams loadStoredSettings(const UserDefaults& defaults) { return SettingsText(*defaults.settings()).load(); }

bool storeSettings(UserDefaults& defaults, const ProcessParams& settings) {
    const std::string text = settings.rawValue();
    // An empty text stands for settings that could not be written out, so the stored value is
    // kept.
    if (text.empty()) return false;
    defaults.setValue(QString::fromLatin1(SettingsText::settingsKey), QString::fromStdString(text));
    return true;
}

} // namespace pluff
