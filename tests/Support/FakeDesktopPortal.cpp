/*
 * Stands in for the desktop's settings portal on a D-Bus daemon of its own, apart from the session
 * bus. PrivateBus starts the daemon, learns its address and hands out named connections;
 * FakeSettingsPortal registers the portal's service and object on one of them, answers Read from
 * stored values and signals changes. The bus should outlive the portal, whose destructor still
 * unregisters over that connection.
 */
#include "tests/Support/FakeDesktopPortal.h"

#include "Pluff/Interface/AppearancePortal.h"

#include <QDBusMessage>

namespace pluff::test {

PrivateBus::PrivateBus() {
    // Staying in the foreground keeps the daemon a direct child that the destructor can stop; it
    // prints its address to standard output, where it is read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) return;
    // Output may arrive in pieces, so this waits for a whole line and gives up after five seconds
    // of silence.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    // Connections are closed before the daemon goes, so that none is left open to a bus that has
    // ended.
    for (const QString& name : m_connections) QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
    m_daemon.waitForFinished(3000);
}

QDBusConnection PrivateBus::connection(const QString& name) {
    // Qt keeps connections by name for the whole process, so the name is noted for the destructor
    // to close.
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

FakeSettingsPortal::FakeSettingsPortal(QDBusConnection bus, bool nested) : m_bus(std::move(bus)), m_nested(nested) {
    m_registered = m_bus.registerService(QString::fromLatin1(AppearancePortal::service)) &&
                   m_bus.registerObject(QString::fromLatin1(AppearancePortal::path), this,
                                        QDBusConnection::ExportAllSlots);
}

FakeSettingsPortal::~FakeSettingsPortal() {
    m_bus.unregisterObject(QString::fromLatin1(AppearancePortal::path));
    m_bus.unregisterService(QString::fromLatin1(AppearancePortal::service));
}

void FakeSettingsPortal::set(const QString& nameSpace, const QString& key, const QVariant& value, bool announce) {
    // The line break keeps the two parts apart: without it "a" with "bc" and "ab" with "c" would
    // share one entry.
    m_values[nameSpace + QLatin1Char('\n') + key] = value;
    if (!announce) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(AppearancePortal::path),
                                                     QString::fromLatin1(AppearancePortal::interface),
                                                     QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    m_bus.send(signal);
}

QDBusVariant FakeSettingsPortal::Read(const QString& nameSpace, const QString& key) {
    const auto found = m_values.constFind(nameSpace + QLatin1Char('\n') + key);
    if (found == m_values.constEnd()) {
        // Qt sends this error as the reply and ignores the value returned after it.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
        return {};
    }
    // Wraps the value in a second variant, which the caller has to unwrap twice.
    if (m_nested) return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    return QDBusVariant(*found);
}

} // namespace pluff::test
