// The key through the desktop's real keyring: a private session bus and a keyring daemon of the
// test's own, unlocked with a password, so nothing of the machine's own keyring is touched. Skipped
// when the daemon cannot be started here.

#include "Pluff/App/AISettings.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/MessagesAPI/LookAssistantClient.h"
#include "Pluff/Runtime/UserDefaults.h"

#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/PrivateKeyring.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pluff {
namespace {

// Takes one key entry through a private keyring from empty to stored, replaced, read back, sent
// and removed. Each step works on what the last one left: the legacy removal runs while the second
// key is stored, and the client is built from a fresh read after it. So the header that the local
// server records shows the key as it came out of the keyring, and the final read shows the entry
// gone.
TEST(RealKeyring, StoredKeyIsReadBackSentAndSurvivesTheLegacyRemoval) {
    test::PrivateKeyring keyring;
    if (!keyring.problem().empty()) GTEST_SKIP() << keyring.problem();

    EXPECT_EQ(readAPIKey(), std::nullopt);
    // Two stores in a row: the second has to replace the first, so the read below gives the key
    // ending in -2.
    ASSERT_TRUE(storeAPIKey(QStringLiteral("  sk-real-keyring\n")));
    ASSERT_TRUE(storeAPIKey(QStringLiteral("sk-real-keyring-2")));
    EXPECT_EQ(readAPIKey(), QStringLiteral("sk-real-keyring-2"));

    auto settings = std::make_shared<QSettings>(QString::fromStdString((keyring.home() / "settings.conf").string()),
                                                QSettings::NativeFormat);
    UserDefaults defaults(settings);
    EXPECT_TRUE(removeLegacyCloudAISettings(defaults, legacyAIKeychainService(), *systemKeyring()));
    EXPECT_EQ(readAPIKey(), QStringLiteral("sk-real-keyring-2"));

    // The answer's one text block holds "{}", itself JSON, which the client has to turn into a
    // JSONValue reply.
    test::FakeHttpServer server([](const test::HttpRequest&) {
        test::HttpResponse answer;
        answer.body = R"({"content":[{"type":"text","text":"{}"}]})";
        return std::optional(answer);
    });
    LookAssistantClient client(readAPIKey().value_or(QString()).toStdString(), "claude-sonnet-5-5", "low");
    client.baseURL = server.baseURL();
    bool done = false;
    client.send<JSONValue>("s", {message("user", {textBlock("x")})}, JSONValue::object(), 100, nullptr,
                           [&](LookAssistantResult<JSONValue> result) {
                               EXPECT_TRUE(result.reply);
                               done = true;
                           });
    ASSERT_TRUE(test::runEventsUntil([&] { return done; }));
    // This stops the test on any other count, so requests()[0] below is there to be read.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.value("x-api-key"), "sk-real-keyring-2");

    EXPECT_EQ(removeAPIKey(), Keyring::RemoveResult::Removed);
    EXPECT_EQ(readAPIKey(), std::nullopt);
}

} // namespace
} // namespace pluff
