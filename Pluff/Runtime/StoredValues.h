#pragma once
// Reading values the user defaults hold. The native settings format keeps truth values as the
// texts "true" and "false", and numbers as their decimal text, so both the typed and the text
// form count.

#include "Pluff/Runtime/SettingKey.h"

#include <QSettings>
#include <QString>

#include <optional>

namespace pluff {

// For comparing the key UserDefaults::changed reports with a declaration.
template <typename T>
bool operator==(const QString& key, const SettingKey<T>& setting) {
    return key == QLatin1String(setting.name);
}

// A stored truth value; anything else (absent, a number, other text) is none.
std::optional<bool> storedTruthValue(const QSettings& settings, const char* key);
// A stored integer (typed, or decimal text); anything else is none.
std::optional<long long> storedIntegerValue(const QSettings& settings, const char* key);

// The stored value, or the declaration's fallback when none is stored or it is unreadable.
bool readSetting(const QSettings& settings, const SettingKey<bool>& key);
long long readSetting(const QSettings& settings, const SettingKey<long long>& key);

} // namespace pluff
