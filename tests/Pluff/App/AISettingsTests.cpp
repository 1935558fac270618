/*
 * Checks the one-time removal of old cloud AI settings from two places, the user defaults and the
 * keyring. A flag in the defaults records that the removal is complete, and it is set only when
 * the keyring refused nothing, so a later call can finish the work. The tests use a settings file
 * in a scratch folder and a fake keyring that records its calls.
 */
#include "Pluff/App/AISettings.h"
#include "Pluff/Runtime/Keyring.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Support/FakeKeyring.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace pluff {
namespace {

using test::FakeKeyring;

// The folder is declared first and so destroyed last, after the settings that keep their file in
// it.
struct Defaults {
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    Defaults() { test::coreApp(); }
    void plantLegacyKeys() {
        for (const char* key : {"ai.provider", "ai.model.openAI", "ai.model.anthropic", "ai.model.openRouter",
                                "ai.model.appleIntelligence"})
            defaults.setValue(key, "x");
    }
    // Asks the `QSettings` object directly, so the answer shows what is stored and not a default
    // value.
    bool anyLegacyKeyLeft() const {
        for (const char* key : {"ai.provider", "ai.model.openAI", "ai.model.anthropic", "ai.model.openRouter",
                                "ai.model.appleIntelligence"})
            if (settings->contains(key)) return true;
        return false;
    }
};

const QString service = QStringLiteral("com.orvanesoftware.Pluff.AI");

TEST(LegacyCloudAISettings, ServiceIsTheApplicationIdentifierWithAI) {
    EXPECT_EQ(legacyAIKeychainService(), service);
}

TEST(LegacyCloudAISettings, FreshInstallationIsDoneAndNeverTouchesTheKeyringAgain) {
    Defaults d;
    d.plantLegacyKeys();
    FakeKeyring keyring;
    EXPECT_TRUE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    // Three accounts are tried although five defaults keys are removed. Finding no password counts
    // as success, so the flag is set.
    EXPECT_EQ(keyring.calls, (std::vector<QString>{"openAI", "anthropic", "openRouter"}));
    EXPECT_FALSE(d.anyLegacyKeyLeft());
    EXPECT_EQ(d.defaults.truthValue(legacyCloudSettingsRemovedKey.name), true);

    keyring.calls.clear();
    d.defaults.setValue("ai.provider", "y"); // once done, nothing is removed again
    EXPECT_TRUE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    EXPECT_TRUE(keyring.calls.empty());
    EXPECT_TRUE(d.settings->contains("ai.provider"));
}

TEST(LegacyCloudAISettings, DeletesStoredPasswordsOfTheGivenServiceOnly) {
    Defaults d;
    FakeKeyring keyring;
    // The last entry has an account name from the list but another service. It must survive, so
    // both parts have to match.
    keyring.items = {{{service, "openAI"}, "a"}, {{service, "openRouter"}, "b"}, {{"other", "anthropic"}, "c"}};
    EXPECT_TRUE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    EXPECT_EQ(keyring.items, (std::map<std::pair<QString, QString>, QByteArray>{{{"other", "anthropic"}, "c"}}));
}

TEST(LegacyCloudAISettings, RefusedAccountLeavesTheFlagUnsetAndIsRetried) {
    Defaults d;
    d.plantLegacyKeys();
    FakeKeyring keyring;
    keyring.items = {{{service, "openAI"}, "a"}, {{service, "anthropic"}, "b"}, {{service, "openRouter"}, "c"}};
    keyring.refused = {"anthropic"};
    EXPECT_FALSE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    // `openRouter` comes after the refused account and is gone all the same: one refusal doesn't
    // stop the others. The defaults keys go too, and only the flag is held back.
    EXPECT_EQ(keyring.items, (std::map<std::pair<QString, QString>, QByteArray>{{{service, "anthropic"}, "b"}}));
    EXPECT_FALSE(d.anyLegacyKeyLeft());
    EXPECT_FALSE(d.settings->contains(legacyCloudSettingsRemovedKey.name));

    keyring.refused.clear(); // the keyring is unlocked at the next launch
    EXPECT_TRUE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    EXPECT_TRUE(keyring.items.empty());
    EXPECT_EQ(d.defaults.truthValue(legacyCloudSettingsRemovedKey.name), true);
}

} // namespace
} // namespace pluff
