#pragma once
// The settings in use as the inspector reads and writes them: the text under "settingsKey"
// (SettingsText), written through UserDefaults so every watcher hears of the change. A value that
// cannot be written leaves the stored text as it was. Main thread.

#include "Pluff/Params/ProcessParams.h"

namespace pluff {

class UserDefaults;

ProcessParams loadStoredSettings(const UserDefaults& defaults);
// False when the value cannot be written; an equal text is not written again.
bool storeSettings(UserDefaults& defaults, const ProcessParams& settings);

} // namespace pluff
