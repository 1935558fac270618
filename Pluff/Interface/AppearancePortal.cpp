/*
 * Asks the settings portal over D-Bus for two desktop values and keeps them as a colour preference
 * and a reduced-motion flag. The replies to the two initial reads and later change signals all end
 * in take(), which strips the variant wrapping, compares with the stored value and emits only on a
 * difference. The members start at the defaults, so a failed read changes nothing and emits
 * nothing.
 */
#include "Pluff/Interface/AppearancePortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace pluff {

namespace {

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The value inside any number of variant wrappings.
QVariant unwrapped(QVariant value) {
    // A signal's value arrives in one variant and takes one round; a read's reply has already lost
    // its outer variant, so it takes none, or one when the portal wrapped twice. Anything still
    // wrapped after four rounds counts as absent.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

AppearancePortal::AppearancePortal(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) return;
    // Connected before the reads are sent, so a change made while they are under way is not
    // missed.
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                  QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
    read(appearanceNamespace, colorSchemeKey);
    read(interfaceNamespace, animationsKey);
}

void AppearancePortal::read(const QString& nameSpace, const QString& key) {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                          QString::fromLatin1(interface), QStringLiteral("Read"));
    message << nameSpace << key;
    ++m_pendingReads;
    // The call fails after 5000 ms without an answer, which still finishes the watcher and lowers
    // the pending count.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
        watcher->deleteLater();
        --m_pendingReads;
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isValid()) take(nameSpace, key, reply.value().variant());
    });
}

void AppearancePortal::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    take(arguments[0].toString(), arguments[1].toString(), arguments[2]);
}

void AppearancePortal::take(const QString& nameSpace, const QString& key, const QVariant& wrapped) {
    const QVariant value = unwrapped(wrapped);
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        ColorSchemePreference scheme = ColorSchemePreference::none;
        bool ok = false;
        const uint number = value.toUInt(&ok);
        // toUInt() also converts other types, such as true to 1, which would read as dark without
        // this check.
        const bool isNumber = value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::Int;
        if (isNumber && ok && number == 1) scheme = ColorSchemePreference::dark;
        if (isNumber && ok && number == 2) scheme = ColorSchemePreference::light;
        if (scheme == m_colorScheme) return;
        m_colorScheme = scheme;
        emit colorSchemeChanged();
    } else if (nameSpace == interfaceNamespace && key == animationsKey) {
        // Only a real boolean false reduces motion; a string or an invalid value gives false here.
        const bool reduce = value.typeId() == QMetaType::Bool && !value.toBool();
        if (reduce == m_reduceMotion) return;
        m_reduceMotion = reduce;
        emit reduceMotionChanged();
    }
}

} // namespace pluff
