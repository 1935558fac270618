#pragma once
// A private D-Bus session bus for one test, and a fake settings portal on it
// (org.freedesktop.portal.Desktop, /org/freedesktop/portal/desktop,
// org.freedesktop.portal.Settings: Read and the SettingChanged signal).

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>

namespace pluff::test {

// A dbus-daemon of its own, ended with the object. `connection(name)` connects to it.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    QDBusConnection connection(const QString& name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Registers the portal's name and object on the bus; `nested`: answers Read with the value
    // wrapped in two variants, as the portal of Debian 12 does.
    FakeSettingsPortal(QDBusConnection bus, bool nested = true);
    ~FakeSettingsPortal() override;
    bool isRegistered() const { return m_registered; }

    // Stores the value; `announce` also sends SettingChanged.
    void set(const QString& nameSpace, const QString& key, const QVariant& value, bool announce = true);

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

private:
    QDBusConnection m_bus;
    bool m_nested;
    bool m_registered = false;
    QMap<QString, QVariant> m_values;
};

} // namespace pluff::test
