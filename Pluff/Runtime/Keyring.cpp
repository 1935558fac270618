#include "Pluff/Runtime/Keyring.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace pluff {
namespace {

class SecretServiceKeyring final : public Keyring {
public:
    RemoveResult remove(const QString& service, const QString& account) override {
        QKeychain::DeletePasswordJob job(service);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(account);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        switch (job.error()) {
        case QKeychain::NoError: return RemoveResult::Removed;
        case QKeychain::EntryNotFound: return RemoveResult::NotFound;
        default: return RemoveResult::Failed;
        }
    }
};

} // namespace

std::shared_ptr<Keyring> systemKeyring() {
    static const auto keyring = std::make_shared<SecretServiceKeyring>();
    return keyring;
}

} // namespace pluff
