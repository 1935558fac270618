#include "Pluff/Runtime/UserDefaults.h"

#include "Pluff/Runtime/StoredValues.h"

namespace pluff {

namespace {

// Whether two values read the same once stored: the native format keeps every value as text,
// so a typed value and its text form are one value.
bool sameStoredValue(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid()) return false;
    if (a == b) return true;
    // Lists of texts: a one-entry list is kept as its text; longer lists have no text form.
    const auto isList = [](const QVariant& v) {
        return v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList;
    };
    if (isList(a) || isList(b)) return a.toStringList() == b.toStringList();
    if (!a.canConvert<QString>() || !b.canConvert<QString>()) return false;
    return a.toString() == b.toString();
}

} // namespace

UserDefaults& UserDefaults::shared() {
    static auto* defaults = new UserDefaults();
    return *defaults;
}

UserDefaults::UserDefaults(std::shared_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), m_settings(settings ? std::move(settings) : std::make_shared<QSettings>()) {}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
    return m_settings->value(key, fallback);
}

bool UserDefaults::contains(const QString& key) const { return m_settings->contains(key); }

std::optional<bool> UserDefaults::truthValue(const QString& key) const {
    return storedTruthValue(*m_settings, key.toUtf8().constData());
}

std::optional<long long> UserDefaults::integerValue(const QString& key) const {
    return storedIntegerValue(*m_settings, key.toUtf8().constData());
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (m_settings->contains(key) && sameStoredValue(m_settings->value(key), value)) return;
    m_settings->setValue(key, value);
    emit changed(key);
}

void UserDefaults::remove(const QString& key) {
    if (!m_settings->contains(key)) return;
    m_settings->remove(key);
    emit changed(key);
}

} // namespace pluff
