/*
 * Stands in for the desktop's notification service: it claims the service name and object path on
 * the given bus, so D-Bus calls land in the public slots, which record them and answer. Signals go
 * the other way through one helper, sent when a test acts as the user or a client closes a
 * notification. The destructor gives up the path and the name.
 */
#include "tests/Pluff/WatchedFolders/FakeNotificationService.h"

#include <QDBusMessage>

namespace pluff::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationService::FakeNotificationService(QDBusConnection bus, QStringList capabilities)
    : m_bus(std::move(bus)), m_capabilities(std::move(capabilities)) {
    // The name is claimed first; if that fails, the object is not exported and isRegistered()
    // stays false.
    m_registered = m_bus.registerService(service) && m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots);
}

FakeNotificationService::~FakeNotificationService() {
    m_bus.unregisterObject(path);
    m_bus.unregisterService(service);
}

QStringList FakeNotificationService::GetCapabilities() {
    ++capabilityRequests;
    return m_capabilities;
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesID, const QString& icon,
                                     const QString& summary, const QString& body, const QStringList& actions,
                                     const QVariantMap& hints, int timeout) {
    // Ids 1 and 2 answer two new notifications; replacing 1 answers 1 again and leaves the counter
    // alone.
    const uint id = replacesID != 0 ? replacesID : ++m_lastID;
    posted.push_back({appName, replacesID, icon, summary, body, actions, hints, timeout, id});
    return id;
}

void FakeNotificationService::CloseNotification(uint id) {
    closed.push_back(id);
    // The reason must be unsigned to match the signal's D-Bus signature: 3 is closed by a call, 2
    // dismissed by the user.
    signal("NotificationClosed", {id, 3u});
}

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationService::invoke(uint id, const QString& action) {
    signal("ActionInvoked", {id, action});
    signal("NotificationClosed", {id, 2u});
}

void FakeNotificationService::closeByUser(uint id) { signal("NotificationClosed", {id, 2u}); }

void FakeNotificationService::signal(const char* name, const QList<QVariant>& arguments) {
    // The service's name is also its interface name, so it serves as the second argument here.
    QDBusMessage message = QDBusMessage::createSignal(path, service, QString::fromLatin1(name));
    message.setArguments(arguments);
    m_bus.send(message);
}

} // namespace pluff::test
