#pragma once
// The desktop keyring (Secret Service) behind a small interface, so tests use an in-memory store.
//
// - Items are generic passwords named by a service text and an account text.
// - Nothing here prompts: an item that is locked or needs the user's authentication is reported as
//   a failure, never unlocked.
// - Calls block until the keyring answers; main thread or any one thread at a time.

#include <QString>

#include <memory>

namespace pluff {

class Keyring {
public:
    enum class RemoveResult { Removed, NotFound, Failed };

    virtual ~Keyring() = default;
    // Deletes the password of `account` under `service`.
    virtual RemoveResult remove(const QString& service, const QString& account) = 0;
};

// The user's keyring through the Secret Service, made on first use.
std::shared_ptr<Keyring> systemKeyring();

} // namespace pluff
