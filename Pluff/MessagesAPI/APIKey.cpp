/*
 * Stores, reads and deletes one key through the keyring it is handed. The three operations find it
 * by the same service and account pair, so changing either string would orphan a key that is
 * already stored.
 */
#include "Pluff/MessagesAPI/APIKey.h"

#include <QStringDecoder>

namespace pluff {

QString apiKeyService() { return QStringLiteral("com.orvanesoftware.Pluff.PackEditorAI"); }
QString apiKeyAccount() { return QStringLiteral("anthropic-api-key"); }

bool storeAPIKey(const QString& text, Keyring& keyring) {
    return keyring.write(apiKeyService(), apiKeyAccount(), text.trimmed().toUtf8());
}

std::optional<QString> readAPIKey(Keyring& keyring) {
    const Keyring::ReadResult read = keyring.read(apiKeyService(), apiKeyAccount());
    if (read.status != Keyring::ReadStatus::Found || read.value.isEmpty()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The bytes are converted on assignment to the QString, so hasError() must come afterwards;
    // Stateless makes a sequence cut off at the end count as an error.
    QString key = decoder.decode(read.value);
    if (decoder.hasError() || key.isEmpty()) return std::nullopt;
    return key;
}

Keyring::RemoveResult removeAPIKey(Keyring& keyring) { return keyring.remove(apiKeyService(), apiKeyAccount()); }

} // namespace pluff
