#pragma once
// The user's key for the AI messages service: one password in the keyring, never in the settings
// or a file, and never logged. The look assistant stores it when the user types it and reads it
// before each request; the showcase exporter reads it to know whether it can ask its copywriter.
//
// - Item: service "com.orvanesoftware.Pluff.PackEditorAI", account "anthropic-api-key"; the value
//   is the key's UTF-8 bytes.
// - Keyring failures are not thrown: storing answers false and reading answers none (a locked or
//   absent keyring included).
// - Synchronous; main thread (the keyring waits on a nested event loop that ignores user input).

#include "Pluff/Runtime/Keyring.h"

#include <QString>

#include <optional>

namespace pluff {

QString apiKeyService();
QString apiKeyAccount();

// Stores the text trimmed of white space and line breaks at both ends, replacing a stored key;
// true when it was stored. Blank text is not refused here (callers ignore blank input).
bool storeAPIKey(const QString& text, Keyring& keyring = *systemKeyring());
// The stored key as it was stored; none when there is no item, its value is empty or not UTF-8, or
// the keyring fails.
std::optional<QString> readAPIKey(Keyring& keyring = *systemKeyring());
// Deletes the stored key (the assistant panel's Remove).
Keyring::RemoveResult removeAPIKey(Keyring& keyring = *systemKeyring());

} // namespace pluff
