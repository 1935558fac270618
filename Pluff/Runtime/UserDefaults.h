#pragma once
// The application's settings with a change signal. QSettings tells nobody when a value changes;
// everything that writes a setting others watch (the theme, the list style, sounds, section
// expansion) writes it through this object, and every reader that must follow it listens to
// `changed`.
//
// - Keys are the settings keys of the application ("interfaceThemeKey", "launchCountKey", …); a
//   setting with a default is read and written through its SettingKey (StoredValues.h).
// - `changed(key)` is emitted after a write through this object that changes what is stored:
//   setting a value equal to the stored one (compared as stored, so `true` equals "true") and
//   removing an absent key signal nothing. Writes made through another QSettings object, or by
//   another process, are not seen.
// - Main thread only. The shared instance wraps the application's own settings (QSettings()).

#include "Pluff/Runtime/StoredValues.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <type_traits>

namespace pluff {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The application's settings, made on first use.
    static UserDefaults& shared();

    // Wraps the given settings (a scratch file in tests); none: the application's own.
    explicit UserDefaults(std::shared_ptr<QSettings> settings = {}, QObject* parent = nullptr);

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool contains(const QString& key) const;
    // A stored truth value (typed, or the text "true"/"false" of the native format); anything
    // else is none.
    std::optional<bool> truthValue(const QString& key) const;
    // A stored integer (typed, or decimal text); anything else is none.
    std::optional<long long> integerValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // A declared setting (StoredValues.h): its stored value or its fallback, and a write of it.
    template <typename T>
    T read(const SettingKey<T>& key) const { return readSetting(*m_settings, key); }
    template <typename T>
    void write(const SettingKey<T>& key, std::type_identity_t<T> value) {
        setValue(QString::fromLatin1(key.name), QVariant::fromValue(value));
    }
    // For a value shared code wrote straight to the settings: tells the listeners it changed.
    void announce(const QString& key) { emit changed(key); }

    // The wrapped settings, for code that reads them directly (the model, the export controller).
    const std::shared_ptr<QSettings>& settings() const { return m_settings; }

signals:
    void changed(const QString& key);

private:
    std::shared_ptr<QSettings> m_settings;
};

} // namespace pluff
