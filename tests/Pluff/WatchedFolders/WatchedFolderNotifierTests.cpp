// The watched folders' notifications against a notification service of the test's own on a
// private bus: what is posted, replaced and withdrawn, and what activating a notification does.

#include "Pluff/WatchedFolders/WatchedFolderNotifier.h"

#include "Pluff/Export/FileManager.h"
#include "Pluff/Runtime/ShellRequests.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Pluff/WatchedFolders/FakeNotificationService.h"
#include "tests/Support/FakeDesktopPortal.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/WindowTests.h"

#include <gtest/gtest.h>

#include <QDBusMessage>

namespace pluff {
namespace {

namespace fs = std::filesystem;

struct RecordingFileManager final : FileManager {
    std::vector<fs::path> opened;
    std::vector<std::vector<fs::path>> revealed;
    void openFolder(const fs::path& folder) override { opened.push_back(folder); }
    void revealFiles(const std::vector<fs::path>& files) override { revealed.push_back(files); }
};

WatchedFolderBatch batch(std::int64_t processed, std::int64_t failed, std::uint64_t bytesSaved = 0, int outputs = 0) {
    WatchedFolderBatch made;
    made.processed = processed;
    made.failed = failed;
    made.bytesSaved = bytesSaved;
    for (int i = 0; i < outputs; ++i) made.outputURLs.push_back("/out/image-" + std::to_string(i) + ".jpg");
    return made;
}

class Notifier : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(service.isRegistered());
    }
    void TearDown() override { setSettingsOpener({}); }

    // Runs the event loop until the service holds `count` notifications (and a little longer, so
    // that one too many would show).
    bool postedCount(std::size_t count) {
        const bool reached = test::runEventsUntil([&] { return service.posted.size() >= count; }, std::chrono::seconds(5));
        test::runEventsFor(std::chrono::milliseconds(100));
        return reached && service.posted.size() == count;
    }

    test::PrivateBus bus;
    test::FakeNotificationService service{bus.connection("service")};
    std::shared_ptr<RecordingFileManager> files = std::make_shared<RecordingFileManager>();
    WatchedFolderNotifier notifier{bus.connection("program"), files};
    Uuid folder = Uuid::random();
};

struct SummaryCase {
    const char* name;
    std::int64_t processed;
    std::int64_t failed;
    std::uint64_t bytes;
    bool notifies;
    const char* body; // none: nothing is posted
};

class Summaries : public Notifier, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(Summaries, SayWhatTheBatchDid) {
    const SummaryCase& c = GetParam();
    notifier.summarizeBatch(batch(c.processed, c.failed, c.bytes, int(c.processed)), "Inbox", c.notifies);
    if (!c.body) {
        EXPECT_TRUE(postedCount(0));
        EXPECT_EQ(service.capabilityRequests, 0);
        return;
    }
    ASSERT_TRUE(postedCount(1));
    const auto& posted = service.posted.front();
    EXPECT_EQ(posted.appName, "Pluff");
    EXPECT_EQ(posted.icon, "com.orvanesoftware.Pluff");
    EXPECT_EQ(posted.summary, "Inbox");
    EXPECT_EQ(posted.body.toStdString(), c.body);
    EXPECT_EQ(posted.replacesID, 0u);
    EXPECT_EQ(posted.hints.value("desktop-entry").toString(), "com.orvanesoftware.Pluff");
    EXPECT_EQ(posted.hints.value("category").toString(), "transfer.complete");
}

INSTANTIATE_TEST_SUITE_P(
    Notifier, Summaries,
    ::testing::Values(SummaryCase{"one_image", 1, 0, 2'345'678, true, "Pluffed 1 image, saved 2.2 MB."},
                      SummaryCase{"processed_and_failed", 3, 2, 1'536, true,
                                  "Pluffed 3 images, saved 2 KB. 2 images couldn’t be processed."},
                      SummaryCase{"one_failure", 0, 1, 0, true, "1 image couldn’t be processed."},
                      SummaryCase{"nothing_saved", 2, 0, 0, true, "Pluffed 2 images, saved Zero KB."},
                      SummaryCase{"successes_unwanted", 5, 0, 4'096, false, nullptr},
                      SummaryCase{"failures_always_told", 4, 1, 10'240, false,
                                  "Pluffed 4 images, saved 10 KB. 1 image couldn’t be processed."}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures whose outputs could not be written say why when they all share the reason.
TEST_F(Notifier, ASummaryNamesTheReasonAllItsFailuresShare) {
    const std::string full = "Can’t write to “Pluffed”: the disk is full.";
    WatchedFolderBatch shared = batch(2, 0, 1'536, 2);
    for (int i = 0; i < 3; ++i) shared.addFailure(full);
    WatchedFolderBatch mixed = batch(0, 0);
    mixed.addFailure(full);
    mixed.addFailure(std::nullopt); // an image that never became whole
    WatchedFolderBatch others = batch(0, 0);
    others.addFailure("Can’t write to “Pluffed”: the disk is read-only.");
    others.addFailure(full);
    notifier.summarizeBatch(shared, "Inbox", false);
    notifier.summarizeBatch(mixed, "Inbox", true);
    notifier.summarizeBatch(others, "Inbox", true);
    ASSERT_TRUE(postedCount(3));
    EXPECT_EQ(service.posted[0].body.toStdString(),
              "Pluffed 2 images, saved 2 KB. 3 images couldn’t be processed. Can’t write to “Pluffed”: the disk is full.");
    EXPECT_EQ(service.posted[1].body.toStdString(), "2 images couldn’t be processed.");
    EXPECT_EQ(service.posted[2].body.toStdString(), "2 images couldn’t be processed.");
}

TEST_F(Notifier, AFolderThatCannotSaveIsToldAsSuch) {
    notifier.postProblem("Can’t write to “Pluffed”: the disk is full.", folder, "Card", true);
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(service.posted[0].summary.toStdString(), "Pluff can’t save images from “Card”");
    EXPECT_EQ(service.posted[0].body.toStdString(), "Can’t write to “Pluffed”: the disk is full.");
    EXPECT_EQ(service.posted[0].hints.value("category").toString(), "transfer.error");
    notifier.clearProblem(folder);
    ASSERT_TRUE(test::runEventsUntil([&] { return !service.closed.empty(); }, std::chrono::seconds(5)));
}

TEST_F(Notifier, ActivatingASummaryRevealsItsFirstFiftyOutputs) {
    notifier.summarizeBatch(batch(80, 0, 1000, 80), "Inbox", true);
    notifier.summarizeBatch(batch(0, 2), "Inbox", true);
    ASSERT_TRUE(postedCount(2));
    EXPECT_EQ(service.posted[0].actions, QStringList({"default", "Open"}));
    EXPECT_TRUE(service.posted[1].actions.isEmpty()) << "a summary of failures has nothing to open";

    int settingsOpened = 0;
    setSettingsOpener([&] { ++settingsOpened; });
    service.invoke(service.posted[1].id);
    test::runEventsFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(files->revealed.empty());

    service.invoke(service.posted[0].id);
    ASSERT_TRUE(test::runEventsUntil([&] { return !files->revealed.empty(); }, std::chrono::seconds(5)));
    ASSERT_EQ(files->revealed.size(), 1u);
    const auto& revealed = files->revealed.front();
    ASSERT_EQ(revealed.size(), 50u);
    EXPECT_EQ(revealed.front(), "/out/image-0.jpg");
    EXPECT_EQ(revealed.back(), "/out/image-49.jpg");
    EXPECT_EQ(settingsOpened, 0);

    // Closed by the activation: the outputs are forgotten.
    service.invoke(service.posted[0].id);
    test::runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(files->revealed.size(), 1u);
}

TEST_F(Notifier, AProblemIsPostedOnceReplacedByANewerOneAndWithdrawnWhenWatched) {
    notifier.postProblem("Pluff can’t find this folder.", folder, "Card");
    notifier.postProblem("Pluff can’t find this folder.", folder, "Card");
    ASSERT_TRUE(postedCount(1));
    const auto first = service.posted[0];
    EXPECT_EQ(first.summary, "Pluff stopped watching “Card”");
    EXPECT_EQ(first.body, "Pluff can’t find this folder.");
    EXPECT_EQ(first.hints.value("category").toString(), "transfer.error");
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "com.orvanesoftware.Pluff");
    EXPECT_EQ(first.replacesID, 0u);

    notifier.postProblem("Choose a preset for this folder.", folder, "Card");
    ASSERT_TRUE(postedCount(2));
    EXPECT_EQ(service.posted[1].replacesID, first.id);

    notifier.clearProblem(folder);
    ASSERT_TRUE(test::runEventsUntil([&] { return !service.closed.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(service.closed, std::vector<uint>{first.id});
    notifier.clearProblem(folder);
    test::runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(service.closed.size(), 1u);

    notifier.postProblem("Choose a preset for this folder.", folder, "Card");
    ASSERT_TRUE(postedCount(3));
    EXPECT_EQ(service.posted[2].replacesID, 0u) << "posted again, as a new notification";
}

TEST_F(Notifier, ProblemsPostedFasterThanTheServiceAnswersStillMakeOneNotification) {
    notifier.postProblem("First.", folder, "Card");
    notifier.postProblem("Second.", folder, "Card");
    notifier.postProblem("Third.", folder, "Card");
    ASSERT_TRUE(postedCount(2));
    EXPECT_EQ(service.posted[0].body, "First.");
    EXPECT_EQ(service.posted[1].body, "Third.");
    EXPECT_EQ(service.posted[1].replacesID, service.posted[0].id);

    // A problem cleared before its notification lands is withdrawn as soon as it does.
    const Uuid other = Uuid::random();
    notifier.postProblem("Gone.", other, "Other");
    notifier.clearProblem(other);
    ASSERT_TRUE(test::runEventsUntil([&] { return !service.closed.empty(); }, std::chrono::seconds(5)));
    ASSERT_EQ(service.posted.size(), 3u);
    EXPECT_EQ(service.closed, std::vector<uint>{service.posted[2].id});
}

TEST_F(Notifier, ActivatingAProblemOpensTheWatchedSettings) {
    int settingsOpened = 0;
    setSettingsOpener([&] { ++settingsOpened; });
    notifier.postProblem("Choose a preset for this folder.", folder, "Card");
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(service.posted[0].actions, QStringList({"default", "Open"}));

    // Another connection's signal of the same name is no click.
    QDBusConnection stranger = bus.connection("stranger");
    QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                     "ActionInvoked");
    forged << service.posted[0].id << QStringLiteral("default");
    stranger.send(forged);
    test::runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(settingsOpened, 0);

    service.invoke(service.posted[0].id);
    ASSERT_TRUE(test::runEventsUntil([&] { return settingsOpened == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(UserDefaults::shared().value(preferencesTabKey).toString(), "watchedFolders");
    EXPECT_TRUE(files->revealed.empty());
}

TEST(NotifierService, WithoutActionsNoneIsOffered) {
    test::widgetsApp();
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::FakeNotificationService service(bus.connection("service"), {"body"});
    WatchedFolderNotifier notifier(bus.connection("program"), std::make_shared<RecordingFileManager>());
    notifier.summarizeBatch(batch(1, 0, 10, 1), "Inbox", true);
    notifier.postProblem("Choose a preset for this folder.", Uuid::random(), "Card");
    ASSERT_TRUE(test::runEventsUntil([&] { return service.posted.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(service.posted[0].actions.isEmpty());
    EXPECT_TRUE(service.posted[1].actions.isEmpty());
    EXPECT_EQ(service.capabilityRequests, 1) << "asked once";
}

TEST(NotifierService, AServiceThatReadsMarkupGetsTheBodyEscaped) {
    test::widgetsApp();
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::FakeNotificationService service(bus.connection("service"), {"actions", "body", "body-markup"});
    WatchedFolderNotifier notifier(bus.connection("program"), std::make_shared<RecordingFileManager>());
    notifier.postProblem("Can’t open <b>A & B</b>.", Uuid::random(), "A & <B>");
    ASSERT_TRUE(test::runEventsUntil([&] { return service.posted.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(service.posted[0].body, "Can’t open &lt;b&gt;A &amp; B&lt;/b&gt;.");
    EXPECT_EQ(service.posted[0].summary, "Pluff stopped watching “A & <B>”") << "the title is never markup";
}

TEST(NotifierService, WithNoServiceNothingIsShownOrReportedUntilOneStarts) {
    test::widgetsApp();
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    const Uuid folder = Uuid::random();
    test::LogCapture log;
    {
        WatchedFolderNotifier notifier(bus.connection("program"), std::make_shared<RecordingFileManager>());
        notifier.summarizeBatch(batch(0, 3), "Inbox", true);
        notifier.postProblem("Choose a preset for this folder.", folder, "Card");
        notifier.clearProblem(folder);
        test::runEventsFor(std::chrono::milliseconds(300));

        // A service that starts later gets the next notification.
        test::FakeNotificationService service(bus.connection("service"));
        notifier.summarizeBatch(batch(0, 1), "Inbox", true);
        ASSERT_TRUE(test::runEventsUntil([&] { return service.posted.size() == 1; }, std::chrono::seconds(5)));
        EXPECT_EQ(service.posted[0].body, "1 image couldn’t be processed.");
    }
    // The session bus of the window tests leads nowhere.
    WatchedFolderNotifier offline(QDBusConnection::sessionBus(), std::make_shared<RecordingFileManager>());
    offline.summarizeBatch(batch(0, 3), "Inbox", true);
    test::runEventsFor(std::chrono::milliseconds(100));
    log.stop();
    EXPECT_EQ(log.text().find("Watched Folders"), std::string::npos) << log.text();
}

} // namespace
} // namespace pluff
