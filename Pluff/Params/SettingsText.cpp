#include "Pluff/Params/SettingsText.h"

namespace pluff {

std::string SettingsText::text() const { return settings_.value(settingsKey).toString().toStdString(); }

ProcessParams SettingsText::load() const {
    // Nothing stored, or nothing readable: the one set of defaults, the same on every load (a new
    // ProcessParams() gets watermarks of new identities, and would never be the settings in use).
    if (!settings_.contains(settingsKey)) return ProcessParams::defaults();
    const std::string stored = text();
    if (auto value = ProcessParams::cachedDecode(stored)) return std::move(*value);
    if (!stored.empty() && settings_.value(unreadableKey).toString().toStdString() != stored) {
        settings_.setValue(unreadableKey, QString::fromStdString(stored));
    }
    return ProcessParams::defaults();
}

bool SettingsText::store(const ProcessParams& params) {
    const std::string text = params.rawValue();
    if (text.empty()) return false;
    settings_.setValue(settingsKey, QString::fromStdString(text));
    return true;
}

} // namespace pluff
