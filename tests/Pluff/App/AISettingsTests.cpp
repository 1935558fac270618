#include "Pluff/App/AISettings.h"
#include "Pluff/Runtime/Keyring.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace pluff {
namespace {

// A keyring in memory that records every call and refuses the accounts it is told to.
struct FakeKeyring final : Keyring {
    std::set<std::pair<QString, QString>> items;
    std::set<QString> refused;
    std::vector<QString> calls;

    RemoveResult remove(const QString& service, const QString& account) override {
        calls.push_back(account);
        if (refused.contains(account)) return RemoveResult::Failed;
        return items.erase({service, account}) ? RemoveResult::Removed : RemoveResult::NotFound;
    }
};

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
    EXPECT_EQ(keyring.calls, (std::vector<QString>{"openAI", "anthropic", "openRouter"}));
    EXPECT_FALSE(d.anyLegacyKeyLeft());
    EXPECT_EQ(d.defaults.truthValue(legacyCloudSettingsRemovedKey), true);

    keyring.calls.clear();
    d.defaults.setValue("ai.provider", "y"); // once done, nothing is removed again
    EXPECT_TRUE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    EXPECT_TRUE(keyring.calls.empty());
    EXPECT_TRUE(d.settings->contains("ai.provider"));
}

TEST(LegacyCloudAISettings, DeletesStoredPasswordsOfTheGivenServiceOnly) {
    Defaults d;
    FakeKeyring keyring;
    keyring.items = {{service, "openAI"}, {service, "openRouter"}, {"other", "anthropic"}};
    EXPECT_TRUE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    EXPECT_EQ(keyring.items, (std::set<std::pair<QString, QString>>{{"other", "anthropic"}}));
}

TEST(LegacyCloudAISettings, RefusedAccountLeavesTheFlagUnsetAndIsRetried) {
    Defaults d;
    d.plantLegacyKeys();
    FakeKeyring keyring;
    keyring.items = {{service, "openAI"}, {service, "anthropic"}, {service, "openRouter"}};
    keyring.refused = {"anthropic"};
    EXPECT_FALSE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    EXPECT_EQ(keyring.items, (std::set<std::pair<QString, QString>>{{service, "anthropic"}}));
    EXPECT_FALSE(d.anyLegacyKeyLeft());
    EXPECT_FALSE(d.settings->contains(legacyCloudSettingsRemovedKey));

    keyring.refused.clear(); // the keyring is unlocked at the next launch
    EXPECT_TRUE(removeLegacyCloudAISettings(d.defaults, service, keyring));
    EXPECT_TRUE(keyring.items.empty());
    EXPECT_EQ(d.defaults.truthValue(legacyCloudSettingsRemovedKey), true);
}

} // namespace
} // namespace pluff
