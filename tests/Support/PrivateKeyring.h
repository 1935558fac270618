#pragma once
// The desktop's real keyring for a test: a private session bus and a keyring daemon of the test's
// own, unlocked with a password, in a scratch home (HOME and the XDG folders point there), so
// nothing of the machine's own keyring is touched. `problem()` says why it could not be started
// (the test then skips).

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <string>

namespace pluff::test {

class PrivateKeyring {
public:
    PrivateKeyring() {
        coreApp();
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
            QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
            problem_ = "dbus-daemon or gnome-keyring-daemon is not installed";
            return;
        }
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, QByteArray::fromStdString(home_.path().string()));
        std::filesystem::create_directories(home_ / "run");
        std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((home_ / "run").string()));

        bus_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!bus_.waitForStarted() || !runEventsUntil([&] { return bus_.canReadLine(); }, std::chrono::seconds(10))) {
            problem_ = "the session bus did not start";
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.readLine().trimmed());

        daemon_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!daemon_.waitForStarted()) {
            problem_ = "the keyring daemon did not start";
            return;
        }
        daemon_.write("test-password");
        daemon_.closeWriteChannel();
        if (!runEventsUntil([] { return defaultCollectionUnlocked(); }, std::chrono::seconds(10)))
            problem_ = "the keyring daemon has no unlocked collection: " + lastAnswer().toStdString() + " / " +
                       daemon_.readAllStandardError().toStdString();
    }
    ~PrivateKeyring() {
        for (QProcess* process : {&daemon_, &bus_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
        }
    }
    const std::string& problem() const { return problem_; }
    const ScratchDir& home() const { return home_; }

private:
    // Asks nothing of the service until it is there: a call to a name nobody owns yet would start
    // the bus's own (locked) keyring daemon in its place.
    static bool defaultCollectionUnlocked() {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (!bus || !bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
        lastAnswer() = answer.errorMessage();
        return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
               !qvariant_cast<QDBusVariant>(answer.arguments().first()).variant().toBool();
    }

    static QString& lastAnswer() {
        static QString text;
        return text;
    }

    ScratchDir home_;
    QProcess bus_;
    QProcess daemon_;
    std::string problem_;
};

} // namespace pluff::test
