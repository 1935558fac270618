/*
 * Reads, writes and deletes passwords through QtKeychain jobs while presenting each operation as a
 * blocking call. Each operation first asks over D-Bus whether the default collection is unlocked,
 * then prepares a job, starts it and waits in a local event loop. A job that finishes in time is
 * deleted by the operation; one that does not is left to delete itself. An installed replacement
 * takes precedence over the shared default keyring.
 */
#include "Pluff/Runtime/Keyring.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <mutex>

namespace pluff {
namespace {

// Whether the Secret Service answers on the session bus with its default collection unlocked.
// Checked before every call, since asking a locked keyring for an item makes it prompt.
bool defaultCollectionUnlocked() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    // D-Bus takes milliseconds: 30 s becomes 30000.
    const int timeout = int(std::chrono::milliseconds(keyringTimeout).count());
    QDBusMessage answer = bus.call(call, QDBus::Block, timeout);
    // An error reply, as when no service or no default collection exists, counts as not unlocked.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
    const QVariant locked = qvariant_cast<QDBusVariant>(answer.arguments().first()).variant();
    // An empty variant would convert to false and look like "not locked", so validity is checked
    // first.
    return locked.isValid() && !locked.toBool();
}

// Runs a started job's wait: user input stays queued, and after `keyringTimeout` the job counts as
// failed.
bool waitForJob(QKeychain::Job& job) {
    QEventLoop loop;
    bool finished = false;
    // The loop is the connection's context, so a job finishing after this function returned no
    // longer reaches the lambda and its references to dead locals.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(std::chrono::milliseconds(keyringTimeout));
    job.start();
    // A job may finish inside start(); quitting a loop that is not yet running has no effect, so
    // entering it then would wait for the time limit.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

template <class JobType>
void prepare(JobType& job, const QString& account) {
    // With automatic deletion off, the job survives its finished signal and its error and data can
    // still be read; the caller has to delete or abandon it.
    job.setAutoDelete(false);
    // Makes the job fail when no secure store is available, instead of keeping the password in
    // plain settings.
    job.setInsecureFallback(false);
    job.setKey(account);
}

class SecretServiceKeyring final : public Keyring {
public:
    ReadResult read(const QString& service, const QString& account) override {
        if (!defaultCollectionUnlocked()) return {ReadStatus::Failed, {}};
        // A job that outlives its wait is left to finish on its own and deletes itself then.
        auto* job = new QKeychain::ReadPasswordJob(service);
        prepare(*job, account);
        if (!waitForJob(*job)) {
            abandon(job);
            return {ReadStatus::Failed, {}};
        }
        ReadResult result;
        // A missing item is kept apart from a failure, so callers can tell "nothing stored" from
        // "could not look".
        switch (job->error()) {
        case QKeychain::NoError: result = {ReadStatus::Found, job->binaryData()}; break;
        case QKeychain::EntryNotFound: result = {ReadStatus::NotFound, {}}; break;
        default: result = {ReadStatus::Failed, {}}; break;
        }
        delete job;
        return result;
    }

    bool write(const QString& service, const QString& account, const QByteArray& value) override {
        if (!defaultCollectionUnlocked()) return false;
        auto* job = new QKeychain::WritePasswordJob(service);
        prepare(*job, account);
        job->setBinaryData(value);
        if (!waitForJob(*job)) {
            // The abandoned job may still complete, so false does not prove that the old value is
            // unchanged.
            abandon(job);
            return false;
        }
        const bool stored = job->error() == QKeychain::NoError;
        delete job;
        return stored;
    }

    RemoveResult remove(const QString& service, const QString& account) override {
        if (!defaultCollectionUnlocked()) return RemoveResult::Failed;
        auto* job = new QKeychain::DeletePasswordJob(service);
        prepare(*job, account);
        if (!waitForJob(*job)) {
            abandon(job);
            return RemoveResult::Failed;
        }
        RemoveResult result = RemoveResult::Failed;
        switch (job->error()) {
        case QKeychain::NoError: result = RemoveResult::Removed; break;
        case QKeychain::EntryNotFound: result = RemoveResult::NotFound; break;
        default: break;
        }
        delete job;
        return result;
    }

private:
    // Only for jobs whose wait ran out: the job is its own context and is deleted once it
    // finishes.
    static void abandon(QKeychain::Job* job) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    }
};

// Guards the installed keyring, which may be replaced while another thread asks for it.
std::mutex installedMutex;
std::shared_ptr<Keyring> installed;

} // namespace

std::shared_ptr<Keyring> systemKeyring() {
    {
        std::lock_guard lock(installedMutex);
        if (installed) return installed;
    }
    // Made once and kept, so clearing an installed keyring brings back this same object.
    static const auto keyring = std::make_shared<SecretServiceKeyring>();
    return keyring;
}

void installSystemKeyring(std::shared_ptr<Keyring> keyring) {
    std::lock_guard lock(installedMutex);
    installed = std::move(keyring);
}

} // namespace pluff
