/*
 * Runs AppUpdater against a test HTTP server and checks which outcome comes out of a feed: a newer
 * build found, nothing found, or a check ended with an error text. The Updater fixture points the
 * feed setting at the server and records the updater's three signals, and check() runs the event
 * loop until one more outcome has been recorded. A test shapes the server's answer through the
 * responder or changes the defaults, then starts a check and reads the records. The records are
 * never cleared between checks of one fixture, so counts after a second check include the first.
 */
#include "Pluff/Runtime/AppInfo.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/AppTracking.h"
#include "Pluff/Updates/AppUpdater.h"
#include "PluffCore/Base/Log.h"

#include "tests/Pluff/Telemetry/UsageTestSupport.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"

#include <gtest/gtest.h>

#include <mutex>

namespace pluff {
namespace {


// Writes the items in the order given, without sorting, so a test can place the newest build
// anywhere. The short version is derived from the build: 45 gives "1.45".
QByteArray feed(std::initializer_list<std::pair<long long, const char*>> builds) {
    QByteArray xml = R"(<?xml version="1.0"?><rss version="2.0" xmlns:u="http://example.org/updates"><channel><title>Pluff</title>)";
    for (const auto& [build, link] : builds)
        xml += "<item><title>Pluff " + QByteArray::number(build) + "</title><link>" + link +
               "</link><u:shortVersionString>1." + QByteArray::number(build) + "</u:shortVersionString>" +
               "<enclosure url=\"https://example.org/p.tar\" u:version=\"" + QByteArray::number(build) + "\"/></item>";
    return xml + "</channel></rss>";
}

// The signal handlers capture this, so a fixture has to stay where it was constructed while its
// updater lives.
struct Updater : test::ServiceFixture {
    std::unique_ptr<AppUpdater> updater;
    std::vector<AppcastItem> found;
    int nothingFound = 0;
    std::vector<QString> ended;

    // The default feed offers build 40 against a current build of 30 set below, so a plain Updater
    // finds one update. Tests that pass timers must keep them alive longer than the fixture, since
    // only the pointer is handed on.
    explicit Updater(QByteArray answer = feed({{40, "https://example.org/release-40"}}), TimerSource* timers = nullptr) {
        server.setResponder([answer](const test::HttpRequest&) {
            return test::HttpResponse{200, answer, "application/rss+xml"};
        });
        settings->setValue(updateFeedURLKey, server.baseURL() + "/appcast.xml");
        AppUpdater::Options options;
        options.defaults = &defaults;
        options.facts = std::make_shared<test::FixedFacts>();
        options.currentBuild = 30;
        options.timers = timers;
        updater = std::make_unique<AppUpdater>(options);
        QObject::connect(updater.get(), &AppUpdater::updateFound, [this](const AppcastItem& item, bool) { found.push_back(item); });
        QObject::connect(updater.get(), &AppUpdater::noUpdateFound, [this](bool) { ++nothingFound; });
        QObject::connect(updater.get(), &AppUpdater::checkEnded, [this](const QString& e, bool) { ended.push_back(e); });
    }
    // The sum is taken before the check starts, so an outcome signalled from inside
    // checkForUpdates counts too. Comparing with the earlier sum, not with zero, is what lets a
    // second check on the same fixture wait for its own result.
    bool check() {
        std::size_t before = found.size() + std::size_t(nothingFound) + ended.size();
        updater->checkForUpdates(true);
        return test::runEventsUntil([&] { return found.size() + std::size_t(nothingFound) + ended.size() > before; });
    }
};

using Items = QList<std::pair<QString, QString>>;

TEST(AppUpdater, FeedParametersFollowTheSettingsAndSendNoProfileWithoutConsent) {
    Updater u;
    EXPECT_EQ(u.updater->feedParameters(), (Items{{"beta", "0"}, {"internal", "0"},
                                                  {"companyId", "7f40d2a9-b15c-4e83-92d6-3ca81e5b0f67"}}));
    u.defaults.setValue("checkBetaUpdatesKey", true);
    u.defaults.setValue("KXUpdaterChecksForInternalUpdates", 2);
    EXPECT_EQ(u.updater->feedParameters(), (Items{{"beta", "1"}, {"internal", "2"},
                                                  {"companyId", "7f40d2a9-b15c-4e83-92d6-3ca81e5b0f67"}}));

    u.defaults.setValue(AppTracking::consentKey.name, true);
    Items withProfile = u.updater->feedParameters();
    // Stops here if no profile was added, since the lines below look for what follows the three
    // fixed parameters.
    ASSERT_GT(withProfile.size(), 3);
    EXPECT_EQ(withProfile.mid(0, 3), (Items{{"beta", "1"}, {"internal", "2"},
                                           {"companyId", "7f40d2a9-b15c-4e83-92d6-3ca81e5b0f67"}}));
    EXPECT_TRUE(withProfile.contains(std::pair<QString, QString>{"osVersion", "12.5.0 (6.1.0-18-amd64)"}));

    // The request carries them as query items, in order.
    u.defaults.setValue(AppTracking::consentKey.name, false);
    // With consent withdrawn again the request must be back to exactly three items, which also
    // shows that consent is read afresh and not remembered from the call above.
    ASSERT_TRUE(u.check());
    ASSERT_EQ(u.server.requests().size(), 1u);
    EXPECT_EQ(u.server.requests()[0].method, "GET");
    EXPECT_EQ(u.server.requests()[0].path(), "/appcast.xml");
    EXPECT_EQ(u.server.requests()[0].queryItems(),
              (Items{{"beta", "1"}, {"internal", "2"}, {"companyId", "7f40d2a9-b15c-4e83-92d6-3ca81e5b0f67"}}));
}

TEST(AppUpdater, OffersTheNewestItemAboveOurBuild) {
    // The newest build stands in the middle, so taking the first or the last item would fail.
    // Build 29 is below the current 30.
    Updater u(feed({{31, "https://example.org/31"}, {45, "https://example.org/45"}, {29, "https://example.org/29"}}));
    ASSERT_TRUE(u.check());
    ASSERT_EQ(u.found.size(), 1u);
    EXPECT_EQ(u.found[0].build, 45);
    EXPECT_EQ(u.found[0].shortVersion, "1.45");
    EXPECT_EQ(u.found[0].link, QUrl("https://example.org/45"));

    // Build 30 equals the current one and must not be offered: only a strictly higher build counts
    // as an update.
    Updater old(feed({{30, "https://example.org/30"}, {12, "https://example.org/12"}}));
    ASSERT_TRUE(old.check());
    EXPECT_TRUE(old.found.empty());
    EXPECT_EQ(old.nothingFound, 1);
}

// regression: every launch of a build without a feed logged an error.
TEST(AppUpdater, AMissingFeedIsAFailedStartTriedAgainAtTheNextCheck) {
    std::mutex mutex;
    std::vector<std::string> logged;
    std::vector<LogLevel> levels;
    const LogLevel level = logLevel();
    setLogLevel(LogLevel::debug);
    // Keeps only the "Updates" category, so messages from elsewhere can't upset the exact count of
    // two below. The sink holds references to this test's locals.
    setLogSink([&](LogLevel at, std::string_view, std::string_view category, std::string_view message) {
        std::lock_guard lock(mutex);
        if (category != "Updates") return;
        logged.emplace_back(message);
        levels.push_back(at);
    });
    Updater u;
    u.defaults.setValue(updateFeedURLKey, "");
    u.updater->checkForUpdates(true);
    u.defaults.setValue(updateFeedURLKey, "http://updates.example.org/appcast.xml"); // not https
    u.updater->checkForUpdates(false);
    EXPECT_FALSE(u.updater->isStarted());
    // Gives a request that was wrongly sent time to reach the server before the list is checked
    // for being empty.
    test::runEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(u.server.requests().empty());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[0], "No update feed is configured: updates are not checked.");
        EXPECT_EQ(levels[0], LogLevel::debug) << "no feed is how a build without updates is made";
        EXPECT_TRUE(logged[1].starts_with("Couldn't start the updater: ")) << logged[1];
        EXPECT_EQ(levels[1], LogLevel::error);
    }
    setLogLevel(level);
    // The same updater object is used again: its earlier failed starts must not keep it from
    // starting once the address is usable.
    u.defaults.setValue(updateFeedURLKey, u.server.baseURL() + "/appcast.xml");
    ASSERT_TRUE(u.check());
    EXPECT_TRUE(u.updater->isStarted());
    EXPECT_EQ(u.found.size(), 1u);
    // Takes the sink away before the mutex and vectors it refers to go out of scope.
    setLogSink({});
}

TEST(AppUpdater, AFeedThatIsNoFeedEndsTheCheckWithAnError) {
    // This is well-formed markup but no feed, so it must end in an error and not pass as "no
    // update".
    Updater u("<html><body>Maintenance</body></html>");
    ASSERT_TRUE(u.check());
    ASSERT_EQ(u.ended.size(), 1u);
    EXPECT_EQ(u.ended[0], "The update feed couldn’t be read.");
    EXPECT_THROW(parseAppcast("not xml at all <"), Error);
    // An item without a build is skipped without an error, unlike text that can't be parsed, which
    // throws.
    EXPECT_TRUE(parseAppcast(R"(<rss><channel><item><title>No build</title></item></channel></rss>)").empty());
}

// regression: a feed cut short ended with Qt's words for a closed connection, and one of any size
// was read to its end.
TEST(AppUpdater, AFeedCutShortOrTooLargeEndsTheCheckWithTheReason) {
    struct Case {
        const char* name;
        test::HttpResponse answer;
        const char* error;
    };
    test::HttpResponse cut{200, feed({{40, "https://example.org/40"}}), "application/rss+xml"};
    // The body is a whole feed offering build 40; only the announced length, one byte more than is
    // sent, shows that something is lacking. The update must still not be offered.
    cut.contentLength = cut.body.size() + 1;
    const Case cases[] = {
        {"cut short", cut, "The update feed came cut short, so it couldn’t be read."},
        {"eleven mebibytes", {200, QByteArray(11 << 20, ' '), "application/rss+xml"},
         "The update feed is larger than 10 MB, so it wasn’t read."},
    };
    for (const Case& c : cases) {
        Updater u;
        u.server.setResponder([&c](const test::HttpRequest&) { return std::optional(c.answer); });
        ASSERT_TRUE(u.check()) << c.name;
        EXPECT_TRUE(u.found.empty()) << c.name;
        ASSERT_EQ(u.ended.size(), 1u) << c.name;
        EXPECT_EQ(u.ended[0], QString::fromUtf8(c.error)) << c.name;
    }
}

// regression: a feed that kept trickling in was waited for however long it took.
TEST(AppUpdater, AFeedThatTricklesEndsTheCheckAfterTwoMinutes) {
    test::ManualTimers timers;
    Updater u(feed({{40, "https://example.org/40"}}), &timers);
    // The padding keeps the answer from finishing during the test: over 4000 single-byte pieces at
    // 5 ms take more than 20 seconds, while the loop below makes at most 18 passes of about 50 ms.
    test::HttpResponse trickle{200, feed({{40, "https://example.org/40"}}) + QByteArray(4000, ' '), "application/rss+xml"};
    trickle.paceBytes = 1;
    trickle.paceInterval = 5;
    u.server.setResponder([&](const test::HttpRequest&) { return std::optional(trickle); });
    u.updater->checkForUpdates(true);
    // A piece comes every few milliseconds, so only the limit on the whole ends it.
    std::chrono::seconds passed{0};
    // The cap of three minutes of manual time makes a missing limit fail the test instead of
    // hanging it.
    while (u.ended.empty() && u.found.empty() && passed < std::chrono::minutes(3)) {
        // Lets real bytes arrive before the manual clock jumps ten seconds, so the transfer is
        // seen to be moving between steps.
        test::runEventsFor(std::chrono::milliseconds(50));
        timers.advance(std::chrono::seconds(10));
        passed += std::chrono::seconds(10);
    }
    EXPECT_TRUE(u.found.empty());
    ASSERT_EQ(u.ended.size(), 1u);
    EXPECT_EQ(u.ended[0], QString::fromUtf8("The update feed took too long to come."));
    EXPECT_GE(passed, std::chrono::minutes(2));
    // As passed grows in tens, the two bounds together accept only 120 seconds, the twelfth step.
    EXPECT_LT(passed, std::chrono::seconds(130));
}

TEST(AppUpdater, FollowsAFeedThatMovedOnlyToAPermittedAddress) {
    Updater u;
    QByteArray moved = (u.server.baseURL() + "/moved.xml").toUtf8();
    // Captures moved by reference, so assigning it later changes where the redirect points without
    // a new responder.
    u.server.setResponder([&](const test::HttpRequest& request) {
        if (request.path() == "/moved.xml")
            return test::HttpResponse{200, feed({{40, "https://example.org/40"}}), "application/rss+xml"};
        return test::HttpResponse{302, "", "text/plain", {{"Location", moved}}};
    });
    ASSERT_TRUE(u.check());
    EXPECT_EQ(u.found.size(), 1u);
    // One request for the configured address and one for the address it moved to.
    EXPECT_EQ(u.server.requests().size(), 2u);

    // A name is looked up again on the way, so plain http may move on to an address alone.
    moved = QStringLiteral("http://localhost:%1/moved.xml").arg(u.server.port()).toUtf8();
    ASSERT_TRUE(u.check());
    ASSERT_EQ(u.ended.size(), 1u);
    EXPECT_EQ(u.ended[0], "The update feed’s server answered 302.");
    // Only one request was added to the earlier two, so the refused address was never asked for
    // and the redirect itself became the reported answer.
    EXPECT_EQ(u.server.requests().size(), 3u);
}

} // namespace
} // namespace pluff
