#pragma once
// The settings earlier versions kept for cloud image descriptions, and their one-time removal:
// a provider and a model per service in the user defaults and one keyring password per service.
// Descriptions now run on this computer only.

#include "Pluff/Runtime/SettingKey.h"

#include <QString>

namespace pluff {

class Keyring;
class UserDefaults;

// Set once every legacy keyring item is gone; the removal is then never tried again.
inline constexpr SettingKey<bool> legacyCloudSettingsRemovedKey{"ai.legacyCloudSettingsRemoved", false};

// The keyring service the old cloud settings used: "com.orvanesoftware.Pluff.AI".
QString legacyAIKeychainService();

// Removes the old cloud settings unless that was done before. Every account is tried and the
// settings keys are removed whatever the keyring answers; an account the keyring refuses (locked,
// unreachable) leaves the flag unset, so the next launch tries again. True when the removal is
// done, now or earlier.
bool removeLegacyCloudAISettings(UserDefaults& defaults, const QString& keychainService, Keyring& keyring);

} // namespace pluff
