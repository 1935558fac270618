/*
 * Reads settings by their stored type instead of through QVariant's own conversions, which would
 * turn unreadable text into a value such as 0. An empty optional marks what cannot be read, and
 * readSetting puts the declared fallback in its place.
 */
#include "Pluff/Runtime/StoredValues.h"

namespace pluff {

std::optional<bool> storedTruthValue(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // The match is exact: "True" or "1" gives nullopt.
        if (text == "true") return true;
        if (text == "false") return false;
    }
    return std::nullopt;
}

std::optional<long long> storedIntegerValue(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(key);
    if (!value.isValid()) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        // " 42 " gives 42; "4.5", blank text or a number too large for long long clears ok.
        const long long number = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<long long>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool readSetting(const QSettings& settings, const SettingKey<bool>& key) {
    // A stored false wins over a fallback of true.
    return storedTruthValue(settings, key.name).value_or(key.fallback);
}

long long readSetting(const QSettings& settings, const SettingKey<long long>& key) {
    return storedIntegerValue(settings, key.name).value_or(key.fallback);
}

} // namespace pluff
