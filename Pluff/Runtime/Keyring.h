#pragma once
// The desktop keyring (Secret Service) behind a small interface, so tests use an in-memory store.
//
// - Items are generic passwords named by a service text and an account text; their values are
//   bytes.
// - Nothing here prompts: a keyring that is absent, locked or needs the user's authentication is
//   reported as a failure, never unlocked.
// - Calls block until the keyring answers, at most `keyringTimeout`; while they wait, events other
//   than the user's input are handled (so a click cannot start a second call in the middle of one).
//   Main thread or any one thread at a time.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace pluff {

inline constexpr std::chrono::seconds keyringTimeout{30};

class Keyring {
public:
    enum class RemoveResult { Removed, NotFound, Failed };
    enum class ReadStatus { Found, NotFound, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::NotFound;
        QByteArray value; // when found
    };

    virtual ~Keyring() = default;
    // The password of `account` under `service`.
    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // Sets the password of `account` under `service`, adding the item or replacing its value;
    // true when it was stored.
    virtual bool write(const QString& service, const QString& account, const QByteArray& value) = 0;
    // Deletes the password of `account` under `service`.
    virtual RemoveResult remove(const QString& service, const QString& account) = 0;
};

// The keyring the program uses: the user's keyring through the Secret Service, made on first use,
// unless another was installed.
std::shared_ptr<Keyring> systemKeyring();
// Installs the keyring `systemKeyring()` gives from now on (tests install an in-memory one); none
// goes back to the Secret Service.
void installSystemKeyring(std::shared_ptr<Keyring> keyring);

} // namespace pluff
