#include "Pluff/Params/SettingsText.h"

namespace pluff {

std::string SettingsText::text() const { return settings_.value(settingsKey).toString().toStdString(); }

ProcessParams SettingsText::load() const {
    if (!settings_.contains(settingsKey)) return ProcessParams();
    const std::string stored = text();
    if (auto value = ProcessParams::cachedDecode(stored)) return std::move(*value);
    if (!stored.empty() && settings_.value(unreadableKey).toString().toStdString() != stored) {
        settings_.setValue(unreadableKey, QString::fromStdString(stored));
    }
    return ProcessParams();
}

bool SettingsText::store(const ProcessParams& params) {
    const std::string text = params.rawValue();
    if (text.empty()) return false;
    settings_.setValue(settingsKey, QString::fromStdString(text));
    return true;
}

} // namespace pluff
