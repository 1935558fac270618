// The description service as the program makes it — the model server's state, its provider and
// the service — against a fake model server on 127.0.0.1 that answers, holds its answers, refuses
// pictures or stops and starts again.

#include "Pluff/Descriptions/BlockingDescriptionWait.h"
#include "Pluff/Descriptions/LocalImageDescribeService.h"
#include "Pluff/Descriptions/LocalModelProvider.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/LoopbackHosts.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Image/Vips.h"

#include "tests/Pluff/Descriptions/DescriptionTestSupport.h"
#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace pluff {
namespace {

QByteArray chatAnswer(const QString& field, const QString& value) {
    const QString content = QString::fromUtf8(QJsonDocument(QJsonObject{{field, value}}).toJson(QJsonDocument::Compact));
    const QJsonObject reply{
        {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// One value each, as settings read back from the store are: default settings made twice differ
// in their watermarks' new identifiers.
const ProcessParams& renaming() {
    static const ProcessParams settings = [] {
        ProcessParams made;
        made.rename.enabled = true;
        made.rename.setText("{{describe}}");
        return made;
    }();
    return settings;
}

const ProcessParams& renamingAndCaptioning() {
    static const ProcessParams settings = [] {
        ProcessParams made = renaming();
        made.metadata.setMode(MetadataMode::replace);
        made.metadata.write.descriptionSource = MetadataWriteParams::DescriptionSource::describe;
        return made;
    }();
    return settings;
}

struct ModelServerTest : ::testing::Test {
    struct App {
        App() {
            test::coreApp();
            initImageLayer();
        }
    } app;
    test::ScratchDir dir;
    // The model server: it lists "vision" and answers each chat request as `chat` says (none: the
    // answer is held).
    std::function<std::optional<test::HttpResponse>(const test::HttpRequest&)> chat;
    QStringList modelIds{"vision"};
    bool loading = false; // the server is loading its model: 503 to every request
    test::FakeHttpServer server{[this](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (loading) return test::HttpResponse{503, R"({"error":{"message":"Loading model"}})"};
        if (request.path() == "/v1/models") {
            QJsonArray data;
            for (const QString& id : modelIds) data.append(QJsonObject{{"id", id}});
            return test::HttpResponse{200, QJsonDocument(QJsonObject{{"data", data}}).toJson()};
        }
        return chat ? chat(request) : std::nullopt;
    }};
    std::shared_ptr<QSettings> stored =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{stored};
    std::atomic<double> clock{100}; // the server's uptime clock, moved by the test
    LocalModelServer models{[this] { return stored; }, [this] { return clock.load(); }};
    test::ManualTimers timers;
    std::vector<std::shared_ptr<Item>> listed_;
    std::function<void()> listChanged;
    std::unique_ptr<LocalImageDescribeService> service;

    ModelServerTest() {
        chat = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (request.body.contains("GeneratedFilename")) return test::HttpResponse{200, chatAnswer("filenameSlug", "harbour-at-dusk")};
            return test::HttpResponse{200, chatAnswer("caption", "Boats in a harbour at dusk.")};
        };
    }
    ~ModelServerTest() override {
        if (service) service->cancel();
        server.releaseHeld(test::HttpResponse{500, "{}"});
        test::runEventsUntil([&] { return !service || !service->isBusy(); });
        service.reset();
    }

    void setAddress(const QString& address) { defaults.setValue(describeServerURLKey, address); }

    // The service as main() makes it, over `models`.
    void makeService(double timeout, bool autoGenerates = false) {
        LocalImageDescribeService::Setup setup = localModelDescribeSetup(models, defaults);
        setup.items = [this] { return listed_; };
        setup.describeTimeout = timeout;
        setup.autoGenerates = autoGenerates;
        setup.timers = &timers;
        setup.observeItems = [this](std::function<void()> changed) { listChanged = std::move(changed); };
        service = std::make_unique<LocalImageDescribeService>(std::move(setup));
        QCoreApplication::processEvents(); // the first look at the list
    }

    // The server answers its first probe, so the service finds it available.
    void reachServer() {
        setAddress(server.baseURL());
        ASSERT_TRUE(test::runEventsUntil([&] { return models.status() == DescribeAvailabilityStatus::available; }));
    }

    std::shared_ptr<Item> item(const std::string& name) {
        auto made = test::describableItem(dir.path(), name);
        listed_.push_back(made);
        return made;
    }
    std::vector<std::shared_ptr<Item>> items(int count) {
        std::vector<std::shared_ptr<Item>> made;
        for (int i = 0; i < count; ++i) made.push_back(item("IMG_" + std::to_string(i)));
        return made;
    }

    // Under settings that name and caption, the list asks for the file name of `photo` (made
    // here) from a server that holds its answers.
    void askNameOfHeldPhoto(std::shared_ptr<Item>& photo) {
        chat = nullptr;
        defaults.setValue(QString::fromLatin1(SettingsText::settingsKey),
                          QString::fromStdString(renamingAndCaptioning().rawValue()));
        makeService(30);
        ASSERT_NO_FATAL_FAILURE(reachServer());
        photo = item("IMG_1");
        service->describe({photo}, ImageAIOutputs{true, false}, false);
        ASSERT_TRUE(test::runEventsUntil([&] { return server.heldCount() == 1; }, 20s));
    }

    int chatRequests(const char* schema = nullptr) const {
        int count = 0;
        for (const auto& request : server.requests())
            if (request.path() == "/v1/chat/completions" && (!schema || request.body.contains(schema))) ++count;
        return count;
    }

    using Done = test::WaitEnds;
};

// MARK: A server that hangs

// regression: with a server that never answered, an export of five photos waited 300 s, one 60-s
// call after another, before it wrote anything.
TEST_F(ModelServerTest, AnExportGivesUpOnEveryItemOnceOneCallHasTimedOut) {
    chat = nullptr; // every answer is held
    makeService(1);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    const auto photos = items(13);
    Done done;
    service->processCompression(photos, renaming(), false, done.callback());
    ASSERT_TRUE(test::runEventsUntil([&] { return done.count == 1; }, 20s));
    EXPECT_EQ(done.end, DescriptionWaitEnd::modelTimedOut);
    EXPECT_LE(chatRequests(), 1) << "one call ran out of time; the other twelve were not made";
    EXPECT_EQ(photos.front()->descriptionStatus(), ImageDescriptionStatus::failed);
    for (const auto& photo : photos) EXPECT_NE(photo->descriptionStatus(), ImageDescriptionStatus::pending);
    EXPECT_FALSE(service->isBusy());
}

// regression: ten photos in a watched folder waited one deadline for each of its jobs running at
// once, behind a server that never answered.
TEST_F(ModelServerTest, AWatchedBatchWaitsOneDeadlineWhateverItsWidth) {
    chat = nullptr;
    makeService(1);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    const auto photos = items(10);
    // As the watched-folder queue runs them: two at a time, each job taking the next photo.
    DescriptionWaitGate gate;
    std::atomic<int> next{0};
    std::atomic<int> returned{0};
    std::vector<std::thread> jobs;
    for (int width = 0; width < 2; ++width) {
        jobs.emplace_back([&] {
            for (int index = next++; index < 10; index = next++) {
                waitForDescriptions(*service, {photos[std::size_t(index)]}, renaming(), nullptr, gate);
                ++returned;
            }
        });
    }
    ASSERT_TRUE(test::runEventsUntil([&] { return returned.load() == 10; }, 20s));
    for (auto& job : jobs) job.join();
    EXPECT_EQ(chatRequests(), 1) << "the photos after the timeout were not sent to the hanging model";
    EXPECT_FALSE(service->isBusy());
}

TEST_F(ModelServerTest, AModelGivenUpOnIsAskedAgainAfterAQuietDeadlineOrAnAnswer) {
    chat = nullptr;
    makeService(1);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    const auto photos = items(3);
    Done first;
    service->processCompression({photos[0]}, renaming(), false, first.callback());
    ASSERT_TRUE(test::runEventsUntil([&] { return first.count == 1; }, 20s));
    ASSERT_EQ(first.end, DescriptionWaitEnd::modelTimedOut);

    // Requests in the same burst go on at once, and keep the model given up on.
    timers.advance(800ms);
    Done soon;
    service->processCompression({photos[1]}, renaming(), false, soon.callback());
    EXPECT_EQ(soon.count, 1) << "no wait";
    EXPECT_EQ(soon.end, DescriptionWaitEnd::modelTimedOut) << "the export says why it has no descriptions";
    timers.advance(800ms);
    EXPECT_EQ(chatRequests(), 1);

    // Quiet for a deadline: the (now answering) model is asked again.
    timers.advance(1000ms);
    server.releaseHeld(test::HttpResponse{500, "{}"});
    chat = [](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, chatAnswer("filenameSlug", "harbour-at-dusk")};
    };
    Done later;
    service->processCompression({photos[1]}, renaming(), false, later.callback());
    ASSERT_TRUE(test::runEventsUntil([&] { return later.count == 1; }, 20s));
    EXPECT_EQ(later.end, DescriptionWaitEnd::finished);
    EXPECT_EQ(photos[1]->describedFilename(renaming()), "harbour-at-dusk");

    // An item that holds what is asked is never told the model was given up on.
    chat = nullptr;
    Done hung;
    service->processCompression({photos[2]}, renaming(), false, hung.callback());
    ASSERT_TRUE(test::runEventsUntil([&] { return hung.count == 1; }, 20s));
    ASSERT_EQ(hung.end, DescriptionWaitEnd::modelTimedOut);
    Done held;
    service->processCompression({photos[1]}, renaming(), false, held.callback());
    EXPECT_EQ(held.count, 1);
    EXPECT_EQ(held.end, DescriptionWaitEnd::finished);
    EXPECT_EQ(photos[1]->describedFilename(renaming()), "harbour-at-dusk");

    // An answer to the list's own request ends the give-up at once.
    server.releaseHeld(test::HttpResponse{500, "{}"});
    chat = [](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, chatAnswer("filenameSlug", "boats")};
    };
    service->describe({photos[2]}, ImageAIOutputs{true, false}, false);
    ASSERT_TRUE(test::runEventsUntil([&] { return !service->isBusy(); }, 20s));
    Done answered;
    service->processCompression({photos[0]}, renaming(), false, answered.callback());
    ASSERT_TRUE(test::runEventsUntil([&] { return answered.count == 1; }, 20s));
    EXPECT_EQ(answered.end, DescriptionWaitEnd::finished);
    EXPECT_EQ(photos[0]->describedFilename(renaming()), "boats");
}

TEST_F(ModelServerTest, ASlowServerThatAnswersInTimeKeepsBeingUsed) {
    chat = nullptr;
    makeService(30);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    const auto photos = items(3);
    Done done;
    service->processCompression(photos, renaming(), false, done.callback());
    for (int answered = 0; answered < 3; ++answered) {
        ASSERT_TRUE(test::runEventsUntil([&] { return server.heldCount() == 1; }, 20s));
        server.releaseHeld(test::HttpResponse{200, chatAnswer("filenameSlug", "slow-harbour")});
    }
    ASSERT_TRUE(test::runEventsUntil([&] { return done.count == 1; }, 20s));
    EXPECT_EQ(done.end, DescriptionWaitEnd::finished);
    for (const auto& photo : photos) EXPECT_EQ(photo->describedFilename(renaming()), "slow-harbour");
    EXPECT_EQ(chatRequests(), 3);
}

// MARK: The list follows the server

// regression: entering the address while photos were listed asked for nothing; the list kept its
// fallback names until an export.
TEST_F(ModelServerTest, EnteringTheAddressAsksForTheMissingSlugs) {
    defaults.setValue(QString::fromLatin1(SettingsText::settingsKey), QString::fromStdString(renaming().rawValue()));
    const auto photos = items(3);
    makeService(30, true);
    EXPECT_EQ(chatRequests(), 0) << "no server yet";
    // First a mistyped address, whose probe is still waiting when the right one is entered.
    test::FakeHttpServer silent([](const test::HttpRequest&) { return std::optional<test::HttpResponse>(); });
    setAddress(silent.baseURL());
    ASSERT_TRUE(test::runEventsUntil([&] { return silent.heldCount() == 1; }));
    setAddress(server.baseURL());
    ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() >= 1; }, 2s)) << "asked within 2 s";
    ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() == 3 && !service->isBusy(); }, 20s));
    for (const auto& photo : photos) EXPECT_EQ(photo->describedFilename(renaming()), "harbour-at-dusk");
}

// regression: images whose descriptions failed while the server was down were not asked again
// until an export.
TEST_F(ModelServerTest, ItemsThatFailedWhileTheServerWasDownAreAskedAgainWhenItIsBack) {
    defaults.setValue(QString::fromLatin1(SettingsText::settingsKey), QString::fromStdString(renaming().rawValue()));
    makeService(30, true);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    server.stop();
    const auto photos = items(3);
    listChanged();
    ASSERT_TRUE(test::runEventsUntil([&] { return !service->isBusy(); }));
    for (const auto& photo : photos) ASSERT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::failed);

    EXPECT_NE(models.status(), DescribeAvailabilityStatus::available) << "the refused connection told the server's state";
    // Every 5 s the service looks again; the server's clock moves on with it.
    const auto lookAgain = [&] {
        clock = clock + 10;
        timers.advance(LocalImageDescribeService::availabilityPollInterval);
    };
    const int probes = models.finishedProbeCount();
    ASSERT_TRUE(test::runEventsUntil([&] {
        lookAgain();
        return models.finishedProbeCount() > probes;
    }));
    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(test::runEventsUntil([&] {
        lookAgain();
        return std::all_of(photos.begin(), photos.end(),
                           [](const auto& photo) { return photo->descriptionStatus() == ImageDescriptionStatus::ready; });
    }, 10s));
    EXPECT_EQ(chatRequests(), 3) << "each asked once the server answered";
}

// MARK: Outputs an item has

// regression: turning the caption on asked the file name again of images that had one.
TEST_F(ModelServerTest, OutputsAnItemHasNeverReachTheModelAgain) {
    makeService(30);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    const auto photos = items(3);
    Done named;
    service->processCompression(photos, renaming(), false, named.callback());
    ASSERT_TRUE(test::runEventsUntil([&] { return named.count == 1; }, 20s));
    ASSERT_EQ(chatRequests("GeneratedFilename"), 3);

    Done captioned;
    service->processCompression(photos, renamingAndCaptioning(), false, captioned.callback());
    ASSERT_TRUE(test::runEventsUntil([&] { return captioned.count == 1; }, 20s));
    EXPECT_EQ(chatRequests("GeneratedFilename"), 3) << "no file name asked twice";
    EXPECT_EQ(chatRequests("GeneratedCaption"), 3);
    for (const auto& photo : photos) {
        EXPECT_EQ(photo->describedFilename(renamingAndCaptioning()), "harbour-at-dusk");
        EXPECT_EQ(photo->caption(renamingAndCaptioning()), "Boats in a harbour at dusk.");
    }
    EXPECT_FALSE(service->needsDescriptions(photos, renamingAndCaptioning())) << "both held, in two entries";

    Done again;
    service->processCompression(photos, renamingAndCaptioning(), false, again.callback());
    EXPECT_EQ(again.count, 1) << "answered from the cache at once";
    EXPECT_EQ(chatRequests(), 6);
}

TEST_F(ModelServerTest, ARequestJoinsTheRunningJobForWhatItMakes) {
    std::shared_ptr<Item> photo;
    ASSERT_NO_FATAL_FAILURE(askNameOfHeldPhoto(photo));
    Done done;
    service->processCompression({photo}, renamingAndCaptioning(), false, done.callback());
    server.releaseHeld(test::HttpResponse{200, chatAnswer("filenameSlug", "harbour-at-dusk")});
    ASSERT_TRUE(test::runEventsUntil([&] { return server.heldCount() == 1; }, 20s));
    server.releaseHeld(test::HttpResponse{200, chatAnswer("caption", "Boats in a harbour at dusk.")});
    ASSERT_TRUE(test::runEventsUntil([&] { return done.count == 1; }, 20s));
    EXPECT_EQ(chatRequests("GeneratedFilename"), 1) << "the running job's slug served the export";
    EXPECT_EQ(chatRequests("GeneratedCaption"), 1);
    EXPECT_EQ(photo->caption(renamingAndCaptioning()), "Boats in a harbour at dusk.");
}

// MARK: A model that refused pictures

// regression: a model that once refused pictures stayed refused until the address changed.
TEST_F(ModelServerTest, AModelThatRefusedPicturesIsAskedAgainOnceTheServerChanged) {
    chat = [](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{400, R"({"error":{"message":"image input is not supported by this model"}})"};
    };
    makeService(30);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    const auto photo = item("IMG_1");
    service->describe({photo}, ImageAIOutputs{true, false}, false);
    ASSERT_TRUE(test::runEventsUntil([&] { return !service->isBusy(); }));
    ASSERT_EQ(models.status(), DescribeAvailabilityStatus::visionUnsupported);
    const auto probe = [&] {
        const int before = models.finishedProbeCount();
        clock = clock + 10;
        models.status();
        return test::runEventsUntil([&] { return models.finishedProbeCount() > before; });
    };
    ASSERT_TRUE(probe());
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::visionUnsupported) << "the same server, the same model";

    // The server is started again with a model that reads pictures.
    server.stop();
    ASSERT_TRUE(probe());
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::visionUnsupported);
    ASSERT_TRUE(server.restart());
    chat = [](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, chatAnswer("filenameSlug", "harbour-at-dusk")};
    };
    ASSERT_TRUE(probe());
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::available);
    service->describe({photo}, ImageAIOutputs{true, false}, false);
    ASSERT_TRUE(test::runEventsUntil([&] { return !service->isBusy(); }));
    EXPECT_EQ(photo->describedFilename(renaming()), "harbour-at-dusk");

    // Another model listed counts as a change as well.
    models.noteImagesRefused();
    ASSERT_EQ(models.status(), DescribeAvailabilityStatus::visionUnsupported);
    modelIds = {"vision-2"};
    ASSERT_TRUE(test::runEventsUntil([&] {
        clock = clock + 10;
        return models.status() == DescribeAvailabilityStatus::available;
    }, 10s));
    EXPECT_EQ(models.model(), "vision-2");
}

// regression: photos a model had refused kept their warning and fallback names when the server
// was started again (loading first) with the same model id, now reading pictures.
TEST_F(ModelServerTest, PhotosARefusingModelFailedAreNamedOnceTheServerReadsPictures) {
    chat = [](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{400, R"({"error":{"message":"image input is not supported by this model"}})"};
    };
    defaults.setValue(QString::fromLatin1(SettingsText::settingsKey), QString::fromStdString(renaming().rawValue()));
    makeService(30, true);
    ASSERT_NO_FATAL_FAILURE(reachServer());
    const auto photos = items(2);
    listChanged();
    ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() >= 1 && !service->isBusy(); }));
    for (const auto& photo : photos) ASSERT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::failed);
    ASSERT_EQ(models.status(), DescribeAvailabilityStatus::visionUnsupported);

    // Only the service's own looks drive the server's probes from here on.
    const auto lookAgain = [&] {
        clock = clock + 10;
        timers.advance(LocalImageDescribeService::availabilityPollInterval);
    };
    const auto probedOnce = [&] {
        const int probes = models.finishedProbeCount();
        return test::runEventsUntil([&] {
            lookAgain();
            return models.finishedProbeCount() > probes;
        });
    };
    loading = true; // started again, loading the same model with its picture reader
    ASSERT_TRUE(probedOnce());
    loading = false;
    chat = [](const test::HttpRequest&) -> std::optional<test::HttpResponse> {
        return test::HttpResponse{200, chatAnswer("filenameSlug", "harbour-at-dusk")};
    };
    ASSERT_TRUE(test::runEventsUntil([&] {
        lookAgain();
        return std::all_of(photos.begin(), photos.end(),
                           [](const auto& photo) { return photo->descriptionStatus() == ImageDescriptionStatus::ready; });
    }, 10s));
    for (const auto& photo : photos) EXPECT_EQ(photo->describedFilename(renaming()), "harbour-at-dusk");
}

// regression: a photo whose file name was being asked when an export asked its caption as well was
// retried for the caption alone, and kept its fallback name.
TEST_F(ModelServerTest, ARetryAsksForEverythingAFailedPhotoWasWaitingFor) {
    std::shared_ptr<Item> photo;
    ASSERT_NO_FATAL_FAILURE(askNameOfHeldPhoto(photo));
    Done exported;
    service->processCompression({photo}, renamingAndCaptioning(), false, exported.callback());
    server.releaseHeld(test::HttpResponse{400, R"({"error":{"message":"image input is not supported by this model"}})"});
    ASSERT_TRUE(test::runEventsUntil([&] { return exported.count == 1; }, 20s));
    EXPECT_EQ(exported.end, DescriptionWaitEnd::modelUnavailable) << "the export is told why it has no names";
    ASSERT_EQ(photo->descriptionStatus(), ImageDescriptionStatus::failed);

    // The server is started again, reading pictures.
    const auto probe = [&] {
        const int before = models.finishedProbeCount();
        clock = clock + 10;
        models.status();
        return test::runEventsUntil([&] { return models.finishedProbeCount() > before; });
    };
    server.stop();
    ASSERT_TRUE(probe());
    ASSERT_TRUE(server.restart());
    chat = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.body.contains("GeneratedFilename")) return test::HttpResponse{200, chatAnswer("filenameSlug", "harbour-at-dusk")};
        return test::HttpResponse{200, chatAnswer("caption", "Boats in a harbour at dusk.")};
    };
    ASSERT_TRUE(probe());
    ASSERT_EQ(models.status(), DescribeAvailabilityStatus::available);
    service->retry({photo}); // what "Retry Failed" does
    ASSERT_TRUE(test::runEventsUntil([&] { return !service->isBusy(); }, 20s));
    EXPECT_EQ(photo->describedFilename(renamingAndCaptioning()), "harbour-at-dusk");
    EXPECT_EQ(photo->caption(renamingAndCaptioning()), "Boats in a harbour at dusk.");
}

// MARK: Addresses

// regression: an address ending in "/v1", as OpenAI-compatible servers give theirs, asked
// /v1/v1/models and was never available; one written without "http://" was refused.
TEST_F(ModelServerTest, AddressesAsServersPrintThemReachTheServer) {
    makeService(30);
    const auto photo = item("IMG_1");
    const QString port = QString::number(server.port());
    for (const QString& address : {server.baseURL() + "/v1", server.baseURL() + "/v1/", "127.0.0.1:" + port}) {
        setAddress(address);
        ASSERT_TRUE(test::runEventsUntil([&] { return models.status() == DescribeAvailabilityStatus::available; }))
            << address.toStdString();
        const int before = chatRequests();
        service->describe({photo}, ImageAIOutputs{true, false}, true);
        ASSERT_TRUE(test::runEventsUntil([&] { return chatRequests() > before && !service->isBusy(); }, 20s))
            << address.toStdString();
        EXPECT_EQ(photo->describedFilename(renaming()), "harbour-at-dusk") << address.toStdString();
    }
    for (const auto& request : server.requests()) EXPECT_FALSE(request.path().startsWith("/v1/v1")) << request.path().toStdString();
}

// regression: a server loading its model (503) was said to be "still downloading".
TEST_F(ModelServerTest, AServerLoadingItsModelIsSaidToBeLoading) {
    loading = true;
    makeService(30);
    setAddress(server.baseURL());
    models.status();
    ASSERT_TRUE(test::runEventsUntil([&] { return models.finishedProbeCount() > 0; }));
    ASSERT_EQ(models.status(), DescribeAvailabilityStatus::modelNotReady);
    ASSERT_FALSE(server.requests().empty());
    service->describe({item("IMG_1")}, ImageAIOutputs{true, false}, false);
    ASSERT_TRUE(service->serviceLastError());
    EXPECT_EQ(*service->serviceLastError(), "The local model server is still loading its model. Try again shortly.");
}

// MARK: Only this computer

// regression: "localhost" was trusted by name; a hosts file mapping it elsewhere got the picture.
TEST_F(ModelServerTest, LocalhostIsTheAddressItStandsForOrNothing) {
    struct Resolver {
        HostsResolver previous = setHostsResolver([](const QString&) { return std::vector{QHostAddress("192.0.2.77")}; });
        ~Resolver() { setHostsResolver(previous); }
    } resolver;
    const QString byName = QStringLiteral("http://localhost:%1").arg(server.port());
    setAddress(byName);
    EXPECT_EQ(models.status(), DescribeAvailabilityStatus::appleIntelligenceNotEnabled) << "refused as not set up";
    EXPECT_FALSE(localModelServerURL(byName));
    try {
        localModelClientFactory(models)();
        ADD_FAILURE() << "a provider for a server elsewhere";
    } catch (const ImageAIFailure& failure) {
        EXPECT_EQ(failure.error(), ImageAIError::unavailable);
    }
    EXPECT_EQ(models.probeCount(), 0);

    setHostsResolver([](const QString&) { return std::vector{QHostAddress("127.0.0.1"), QHostAddress("::1")}; });
    ASSERT_TRUE(test::runEventsUntil([&] { return models.status() == DescribeAvailabilityStatus::available; }));
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().headers.value("host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8())
        << "the connection went to the address, not the name";

    setAddress(QStringLiteral("http://[::ffff:127.0.0.1]:%1").arg(server.port()));
    const auto before = server.requests().size();
    ASSERT_TRUE(test::runEventsUntil([&] { return models.status() == DescribeAvailabilityStatus::available; }));
    EXPECT_GT(server.requests().size(), before) << "an IPv4 loopback address written as IPv6 is this computer too";
}

// regression: a server at "https://localhost" was reached wherever the system's resolver sent the
// name (the DNS, where the hosts file names no address for it), not at the address the rule took.
TEST_F(ModelServerTest, AnHttpsLocalhostIsReachedAtTheAddressItStandsFor) {
    // No TLS is spoken: where the connection arrives is what counts.
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress("127.0.0.2")));
    int connections = 0;
    QObject::connect(&elsewhere, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = elsewhere.nextPendingConnection()) {
            ++connections;
            socket->abort();
        }
    });
    struct Resolver {
        HostsResolver previous = setHostsResolver([](const QString&) { return std::vector{QHostAddress("127.0.0.2")}; });
        ~Resolver() { setHostsResolver(previous); }
    } resolver;
    setAddress(QStringLiteral("https://localhost:%1").arg(elsewhere.serverPort()));
    models.status();
    ASSERT_TRUE(test::runEventsUntil([&] { return models.finishedProbeCount() > 0; }));
    EXPECT_EQ(connections, 1);
}

} // namespace
} // namespace pluff
