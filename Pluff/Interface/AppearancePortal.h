#pragma once
// The desktop's appearance preferences, read from the settings portal
// (org.freedesktop.portal.Settings on the session bus) and followed while the program runs:
//
//   org.freedesktop.appearance   color-scheme       0 no preference, 1 prefer dark, 2 prefer light
//   org.gnome.desktop.interface  enable-animations  false: the user asked for reduced motion
//
// - Both values are asked for once, without blocking, when the object is made; later changes
//   arrive as the portal's SettingChanged signal. Each change of a value signals once.
// - The portal of Debian 12 answers Read with the value wrapped in a second variant; both forms
//   are understood. A value of another type counts as absent.
// - No bus, no portal, or no answer: no colour preference and no reduced motion.
// - Main thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>

namespace pluff {

enum class ColorSchemePreference { none, dark, light };

class AppearancePortal : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    explicit AppearancePortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    ColorSchemePreference colorScheme() const { return m_colorScheme; }
    bool reduceMotion() const { return m_reduceMotion; }
    // Answers to the first two reads still outstanding.
    int pendingReads() const { return m_pendingReads; }

signals:
    void colorSchemeChanged();
    void reduceMotionChanged();

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void read(const QString& nameSpace, const QString& key);
    void take(const QString& nameSpace, const QString& key, const QVariant& value);

    QDBusConnection m_bus;
    ColorSchemePreference m_colorScheme = ColorSchemePreference::none;
    bool m_reduceMotion = false;
    int m_pendingReads = 0;
};

} // namespace pluff
