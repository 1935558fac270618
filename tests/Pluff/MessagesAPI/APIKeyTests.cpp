/*
 * Stores, reads and removes the API key through a fake keyring whose item map and refusals the
 * tests set and inspect directly. The key lives under one service and account pair, so a second
 * store replaces the first. A value that is missing, empty, undecodable or refused reads as no
 * key.
 */
#include "Pluff/MessagesAPI/APIKey.h"

#include "tests/Support/FakeKeyring.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using test::FakeKeyring;

TEST(APIKey, IsStoredTrimmedUnderTheAssistantsItem) {
    FakeKeyring keyring;
    EXPECT_EQ(readAPIKey(keyring), std::nullopt);
    ASSERT_TRUE(storeAPIKey(QStringLiteral("  sk-first\n"), keyring));
    EXPECT_EQ(keyring.items.at({"com.orvanesoftware.Pluff.PackEditorAI", "anthropic-api-key"}), "sk-first");
    EXPECT_EQ(readAPIKey(keyring), QStringLiteral("sk-first"));

    ASSERT_TRUE(storeAPIKey(QStringLiteral("sk-second"), keyring));
    EXPECT_EQ(keyring.items.size(), 1u);
    EXPECT_EQ(readAPIKey(keyring), QStringLiteral("sk-second"));

    EXPECT_EQ(removeAPIKey(keyring), Keyring::RemoveResult::Removed);
    EXPECT_EQ(readAPIKey(keyring), std::nullopt);
    EXPECT_EQ(removeAPIKey(keyring), Keyring::RemoveResult::NotFound);
}

TEST(APIKey, EmptyOrUnreadableValuesReadAsNone) {
    FakeKeyring keyring;
    const std::pair<QString, QString> item{apiKeyService(), apiKeyAccount()};
    // The bytes 0xFF and 0xFE never occur in UTF-8, so the second value can't be decoded as text.
    for (const QByteArray& stored : {QByteArray(""), QByteArray("\xff\xfe key", 6)}) {
        keyring.items[item] = stored;
        EXPECT_EQ(readAPIKey(keyring), std::nullopt) << stored.toHex().toStdString();
    }
    // Trimming belongs to storing: a value put straight into the map keeps its spaces when read.
    keyring.items[item] = " kept as stored ";
    EXPECT_EQ(readAPIKey(keyring), QStringLiteral(" kept as stored "));
}

TEST(APIKey, FailingKeyringStoresNothingAndReadsNone) {
    FakeKeyring keyring;
    keyring.refused = {apiKeyAccount()};
    EXPECT_FALSE(storeAPIKey(QStringLiteral("sk-key"), keyring));
    EXPECT_TRUE(keyring.items.empty());
    // With the item present, the results below come from the refusal, not from absence.
    keyring.items[{apiKeyService(), apiKeyAccount()}] = "sk-key";
    EXPECT_EQ(readAPIKey(keyring), std::nullopt);
    EXPECT_EQ(removeAPIKey(keyring), Keyring::RemoveResult::Failed);
}

} // namespace
} // namespace pluff
