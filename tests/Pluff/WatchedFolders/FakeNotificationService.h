#pragma once
// A desktop notification service for tests (org.freedesktop.Notifications on a private bus):
// it records every call, answers Notify with ids counting from 1 (or the id to replace), lists the
// capabilities it was made with, and sends ActionInvoked and NotificationClosed when told.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace pluff::test {

struct PostedNotification {
    QString appName;
    uint replacesID = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0; // the answer
};

class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationService(QDBusConnection bus, QStringList capabilities = {"actions", "body"});
    ~FakeNotificationService() override;
    bool isRegistered() const { return m_registered; }

    std::vector<PostedNotification> posted;
    std::vector<uint> closed;
    int capabilityRequests = 0;

    // The user activates the notification (its "default" action), or the service closes it.
    void invoke(uint id, const QString& action = QStringLiteral("default"));
    void closeByUser(uint id);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesID, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    void signal(const char* name, const QList<QVariant>& arguments);

    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_registered = false;
    uint m_lastID = 0;
};

} // namespace pluff::test
