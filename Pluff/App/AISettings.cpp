/*
 * Clears obsolete settings from two stores, the user defaults and the keyring, and notes
 * completion in the defaults so that later calls return at once.
 */
#include "Pluff/App/AISettings.h"

#include "Pluff/Runtime/Keyring.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <array>

namespace pluff {

QString legacyAIKeychainService() { return QStringLiteral("com.orvanesoftware.Pluff.AI"); }

bool removeLegacyCloudAISettings(UserDefaults& defaults, const QString& keychainService, Keyring& keyring) {
    if (defaults.read(legacyCloudSettingsRemovedKey)) return true;

    static constexpr std::array accounts{"openAI", "anthropic", "openRouter"};
    static constexpr std::array keys{"ai.provider", "ai.model.openAI", "ai.model.anthropic", "ai.model.openRouter",
                                     "ai.model.appleIntelligence"};
    bool allRemoved = true;
    for (const char* account : accounts)
        if (keyring.remove(keychainService, QString::fromLatin1(account)) == Keyring::RemoveResult::Failed)
            allRemoved = false;
    for (const char* key : keys) defaults.remove(QString::fromLatin1(key));
    // Written last, so a run interrupted earlier is repeated in full.
    if (allRemoved) defaults.write(legacyCloudSettingsRemovedKey, true);
    return allRemoved;
}

} // namespace pluff
