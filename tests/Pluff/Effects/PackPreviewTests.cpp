/*
 * Drives EffectPackPreviewModel against a local fake HTTP server, from building a pack's address
 * through download and opening to the status and text it reports. In the fixture, serve sets the
 * server's answer and model builds a preview whose signals fill statuses and ready. Nothing moves
 * until Qt events run, so the tests pump the loop until the preview has ended. Time limits are
 * reached with timers moved by hand. The last test goes through the service that EffectsController
 * makes. Server counts and statuses add up within one test, so loops clear them or compare with an
 * earlier count.
 */
#include "Pluff/Effects/EffectPackPreviewModel.h"
#include "Pluff/Effects/EffectsController.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Support/FakeHttpServer.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"

#include <gtest/gtest.h>

#include <random>

namespace pluff {
namespace {

using namespace test;

// One base and pack id with the address they must give; an empty url means that the pair must be
// refused.
struct AddressCase {
    const char* base;
    const char* id;
    std::optional<const char*> url;
};

// Extra slashes fall away, so "//Noir/" gives "/Noir" under the base, and a query on the base is
// dropped. A "." or ".." segment refuses the whole id, even "/./x", which would still lie under
// the base.
TEST(PackPreviewAddress, EveryPathStaysUnderTheBase) {
    const AddressCase cases[] = {
        {"https://packs.example/previews", "/Film Looks", "https://packs.example/previews/Film%20Looks"},
        {"https://packs.example/previews/", "/packs/Film Looks", "https://packs.example/previews/packs/Film%20Looks"},
        {"https://packs.example", "/Noir", "https://packs.example/Noir"},
        {"http://127.0.0.1:8080/p", "//Noir/", "http://127.0.0.1:8080/p/Noir"},
        // A query or fragment in the link stays part of the pack's name.
        {"https://packs.example/previews", "/x?y=1#z", "https://packs.example/previews/x%3Fy%3D1%23z"},
        {"https://packs.example/previews?key=1", "/x", "https://packs.example/previews/x"},
        // Text that looks encoded is sent as text.
        {"https://packs.example/previews", "/%2e%2e/x", "https://packs.example/previews/%252e%252e/x"},
        {"https://packs.example/previews", "/../secret", std::nullopt},
        {"https://packs.example/previews", "/a/../../secret", std::nullopt},
        {"https://packs.example/previews", "/./x", std::nullopt},
        {"https://packs.example/previews", "/", std::nullopt},
        {"https://packs.example/previews", "", std::nullopt},
        {"not an address", "/x", std::nullopt},
    };
    for (const AddressCase& c : cases) {
        const auto url = EffectPackPreviewModel::previewPackURL(QUrl(QString::fromUtf8(c.base)), QString::fromUtf8(c.id));
        if (c.url) {
            ASSERT_TRUE(url) << c.base << " " << c.id;
            // Compared in fully encoded form, because the default text of a QUrl shows some
            // encoded characters, such as a space, decoded.
            EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), *c.url) << c.id;
        } else {
            EXPECT_FALSE(url) << c.base << " " << c.id << " gave " << url->toString().toStdString();
        }
    }
}

// A sealed pack of two looks whose texture makes the file some 6 KB.
QByteArray sealedPreviewPack(const PackSealingKey& key = defaultPackSealingKey()) {
    auto look = makeEffect({{FilterName::OVFilterExposureAdjust, R"({"ev":1})"}});
    look->setName("Bright");
    auto pack = std::make_shared<PluffPack>(PackEffectType::effect, "Film Looks", std::vector{look});
    // Adds the second look, which the download test counts.
    pack->addNewEffect();
    auto texture = std::make_shared<Texture>("Noise", "noise.bin");
    TextureBytes noise(4096);
    // The fixed seed gives the same texture in each run. Random bytes do not shrink if they are
    // compressed, so the file stays well above the 1024 byte limit of the oversize case.
    std::mt19937 random(7);
    for (auto& byte : noise) byte = std::uint8_t(random());
    texture->setImageData(noise);
    pack->addTextures({texture});
    const Bytes sealed = pack->sealedData(key);
    // This constructor copies the bytes, so the result does not depend on the local buffer.
    return QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size()));
}

// Holds what one test shares between its previews: the server, the statuses seen and the number of
// packReady signals.
class PackPreview : public ::testing::Test {
protected:

    // Serves `body` with `status` at "/previews/Film%20Looks", 404 elsewhere.
    void serve(const QByteArray& body, int status = 200) {
        // The body and status are captured by value, because the server calls the responder long
        // after serve has returned.
        server.setResponder([body, status](const HttpRequest& request) -> std::optional<HttpResponse> {
            // The target is compared in its encoded form, so an address that is encoded
            // differently gets the 404.
            if (request.target != "/previews/Film%20Looks") return HttpResponse{404, "no such pack", "text/plain"};
            return HttpResponse{status, body, "application/octet-stream"};
        });
    }

    std::unique_ptr<EffectPackPreviewModel> model(const QString& id, qint64 maxBytes = qint64(maxPackFileBytes),
                                                  TimerSource* timers = nullptr) {
        EffectPackPreviewModel::Options options;
        options.baseURL = server.baseURL() + QStringLiteral("/previews");
        options.maxBytes = maxBytes;
        options.timers = timers;
        // Even with no delay the start waits for the event loop: right after download() the status
        // is still none.
        options.startDelay = std::chrono::milliseconds(0);
        auto made = std::make_unique<EffectPackPreviewModel>(id, options);
        // The preview is the context object of its own connection, so the raw pointer in the
        // lambda cannot outlive it.
        QObject::connect(made.get(), &EffectPackPreviewModel::changed, made.get(), [this, m = made.get()] {
            // The changed signal also comes without a new status, for instance as data arrives, so
            // repeats are folded and statuses lists only the transitions.
            if (statuses.empty() || statuses.back() != m->status()) statuses.push_back(m->status());
        });
        QObject::connect(made.get(), &EffectPackPreviewModel::packReady, made.get(), [this] { ++ready; });
        return made;
    }

    // The two statuses in which a download stops; waiting for only one of them would hold a test
    // that takes the other way until the wait gives up.
    static bool ended(const EffectPackPreviewModel& m) {
        return m.status() == DownloadStatus::completed || m.status() == DownloadStatus::failed;
    }

    // Members are built in the order they are declared, so this line has to stay above the server.
    QCoreApplication& app = coreApp(); // before the server
    FakeHttpServer server;
    std::vector<DownloadStatus> statuses;
    int ready = 0;
};

TEST_F(PackPreview, DownloadsOpensAndDecodesThePack) {
    serve(sealedPreviewPack());
    auto preview = model(QStringLiteral("/Film Looks"));
    EXPECT_EQ(preview->status(), DownloadStatus::none);
    EXPECT_EQ(preview->text(), QStringLiteral("Downloading Preview Pack…"));
    preview->download();
    preview->download(); // once per model
    EXPECT_EQ(preview->status(), DownloadStatus::none); // starts a moment later

    ASSERT_TRUE(runEventsUntil([&] { return ended(*preview); }));
    EXPECT_EQ(statuses, (std::vector{DownloadStatus::downloading, DownloadStatus::decompress, DownloadStatus::completed}));
    ASSERT_TRUE(preview->pack());
    EXPECT_EQ(preview->pack()->name(), "Film Looks");
    EXPECT_EQ(preview->pack()->location(), PackLocation::preview);
    // The look named Bright and the one made by addNewEffect.
    EXPECT_EQ(preview->pack()->effects().size(), 2u);
    EXPECT_EQ(preview->text(), QStringLiteral("Preparing Preview Pack…"));
    EXPECT_DOUBLE_EQ(preview->fractionCompleted(), 1.0);
    EXPECT_FALSE(preview->task());
    EXPECT_EQ(ready, 1);
    // A single request, although download() was called twice.
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(PackPreview, A404GarbageAnOversizeOrForeignPackFails) {
    const QByteArray pack = sealedPreviewPack();
    // At 3000 bytes the garbage is far longer than the 28 bytes that sealing adds, so it is not
    // refused merely for being short.
    QByteArray garbage(3000, '\0');
    std::mt19937 random(3);
    for (char& c : garbage) c = char(random());
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        qint64 maxBytes;
    };
    const Case cases[] = {
        {"not found", pack, 404, qint64(maxPackFileBytes)},
        {"server error", pack, 500, qint64(maxPackFileBytes)},
        {"garbage", garbage, 200, qint64(maxPackFileBytes)},
        {"empty", QByteArray(), 200, qint64(maxPackFileBytes)},
        {"oversize", pack, 200, 1024},
        {"foreign key", sealedPreviewPack(PackSealingKey{}), 200, qint64(maxPackFileBytes)},
    };
    for (const Case& c : cases) {
        // The statuses are shared by the cases; left in place, an earlier case's decompress entry
        // would satisfy the check at the end of this loop.
        statuses.clear();
        serve(c.body, c.status);
        auto preview = model(QStringLiteral("/Film Looks"), c.maxBytes);
        preview->download();
        ASSERT_TRUE(runEventsUntil([&] { return ended(*preview); })) << c.name;
        EXPECT_EQ(preview->status(), DownloadStatus::failed) << c.name;
        EXPECT_EQ(preview->text(), QStringLiteral("Download Failed")) << c.name;
        EXPECT_FALSE(preview->pack()) << c.name;
        EXPECT_EQ(statuses.back(), DownloadStatus::failed) << c.name;
        // Even a 404 or an empty body passes through decompress on its way to failed, so that
        // status does not mean that a usable pack has arrived.
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), DownloadStatus::decompress), statuses.end()) << c.name;
    }
    EXPECT_EQ(ready, 0);
}

// regression: a server that stopped sending held the download, and the window's spinner, for ever.
TEST_F(PackPreview, AServerThatFallsSilentEndsTheDownloadAfterAMinute) {
    const QByteArray pack = sealedPreviewPack();
    struct Case {
        const char* name;
        std::optional<HttpResponse> answer; // none: the request is held with no answer at all
    };
    HttpResponse headOnly{200, pack, "application/octet-stream"};
    // The head goes out, but the first 1000 bytes of the body are due only after 3,600,000 ms of
    // real time, far longer than the test runs.
    headOnly.paceBytes = 1000;
    headOnly.paceInterval = 3'600'000; // the body's first piece would come an hour after the head
    const Case cases[] = {{"no answer", std::nullopt}, {"head then nothing", headOnly}};
    for (const Case& c : cases) {
        statuses.clear();
        server.setResponder([&c](const HttpRequest&) { return c.answer; });
        // The server's list of requests grows over both cases, so the wait below needs the count
        // from before this one.
        const std::size_t asked = server.requests().size();
        // Declared before the preview, so that it is destroyed after the model that was given its
        // address.
        test::ManualTimers timers;
        auto preview = model(QStringLiteral("/Film Looks"), qint64(maxPackFileBytes), &timers);
        preview->download();
        // Time may move only once the request has arrived and the model holds its task; otherwise
        // the 59 seconds would not be measured on a running download.
        ASSERT_TRUE(runEventsUntil([&] { return server.requests().size() > asked && preview->task(); })) << c.name;
        // Together the two steps place the limit: at 59 seconds of silence the download still
        // runs, at 61 it has to end.
        timers.advance(std::chrono::seconds(59));
        EXPECT_EQ(preview->status(), DownloadStatus::downloading) << c.name;
        timers.advance(std::chrono::seconds(2));
        ASSERT_TRUE(runEventsUntil([&] { return ended(*preview); })) << c.name;
        EXPECT_EQ(preview->status(), DownloadStatus::failed) << c.name;
        EXPECT_EQ(preview->text(), QStringLiteral("Download Failed")) << c.name;
        EXPECT_FALSE(preview->pack()) << c.name;
        EXPECT_FALSE(preview->task()) << c.name;
    }
    EXPECT_TRUE(runEventsUntil([&] { return server.closedByClientCount() == 1; })) << "the held request is closed";
    EXPECT_EQ(ready, 0);
}

TEST_F(PackPreview, AServerThatTricklesEndsTheDownloadAtTheLimitOnTheWhole) {
    HttpResponse trickle{200, sealedPreviewPack(), "application/octet-stream"};
    // One byte every 5 ms makes a pack of some 6 KB last about half a minute of real time, so the
    // body cannot finish before the limit is reached.
    trickle.paceBytes = 1;
    trickle.paceInterval = 5;
    server.setResponder([&](const HttpRequest&) { return std::optional(trickle); });
    test::ManualTimers timers;
    // Built by hand rather than with model(), which has no way to set totalTimeout.
    EffectPackPreviewModel::Options options;
    options.baseURL = server.baseURL() + QStringLiteral("/previews");
    options.startDelay = std::chrono::milliseconds(0);
    options.timers = &timers;
    options.totalTimeout = std::chrono::minutes(5);
    EffectPackPreviewModel preview(QStringLiteral("/Film Looks"), options);
    int changes = 0;
    QObject::connect(&preview, &EffectPackPreviewModel::changed, [&] { ++changes; });
    preview.download();
    // Each piece comes within a minute of the one before, so only the limit on the whole ends it.
    std::chrono::seconds passed{0};
    // The bound of ten minutes ends the loop even if the limit on the whole never acts.
    while (!ended(preview) && passed < std::chrono::minutes(10)) {
        // Taken before the wait, so that each turn sees a new change, a sign of progress, before
        // the clock moves. Without it the 59 second steps would add up to plain silence.
        const int before = changes;
        ASSERT_TRUE(runEventsUntil([&] { return changes > before || ended(preview); }));
        timers.advance(std::chrono::seconds(59));
        passed += std::chrono::seconds(59);
    }
    EXPECT_EQ(preview.status(), DownloadStatus::failed);
    // The clock moves in steps of 59 seconds: five steps make 295, short of the 300 allowed, and
    // the sixth makes 354, the only multiple between five and six minutes.
    EXPECT_GE(passed, std::chrono::minutes(5));
    EXPECT_LT(passed, std::chrono::minutes(6));
    EXPECT_FALSE(preview.pack());
}

TEST_F(PackPreview, PathsWithDotsOrAQueryNeverLeaveTheBase) {
    serve(sealedPreviewPack());
    // The ids fail in two ways. Those with dot segments and the bare "/" yield no address, while
    // those with "?" or "#" become ordinary names that the server answers with 404.
    for (const char* id : {"/../secret", "/a/../../secret", "/./Film Looks", "/Film Looks?x=1", "/Film Looks#top", "/"}) {
        auto preview = model(QString::fromUtf8(id));
        preview->download();
        ASSERT_TRUE(runEventsUntil([&] { return ended(*preview); })) << id;
        EXPECT_EQ(preview->status(), DownloadStatus::failed) << id;
    }
    // Only the query and fragment cases asked the server, each for a name under the base.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].target, "/previews/Film%20Looks%3Fx%3D1");
    EXPECT_EQ(server.requests()[1].target, "/previews/Film%20Looks%23top");
}

TEST_F(PackPreview, WithoutAPermittedAddressItFailsAtOnce) {
    // No base at all, plain http to another host, and ftp to the local machine: the third shows
    // that a local host alone is not enough.
    for (const char* base : {"", "http://example.org/previews", "ftp://127.0.0.1/previews"}) {
        EffectPackPreviewModel::Options options;
        options.baseURL = QString::fromUtf8(base);
        options.startDelay = std::chrono::milliseconds(0);
        EffectPackPreviewModel preview(QStringLiteral("/Film Looks"), options);
        preview.download();
        // The failure is reported through the event loop too, so a caller that has just called
        // download() still has to wait for it.
        ASSERT_TRUE(runEventsUntil([&] { return ended(preview); })) << base;
        EXPECT_EQ(preview.status(), DownloadStatus::failed) << base;
        EXPECT_EQ(preview.text(), QStringLiteral("Download Failed"));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PackPreview, ClosingCancelsTheDownloadAndGoingAwayMidDownloadIsSafe) {
    // An empty answer makes the server hold the request open, so the download stays in progress
    // for as long as the test needs.
    server.setResponder([](const HttpRequest&) -> std::optional<HttpResponse> { return std::nullopt; });
    auto preview = model(QStringLiteral("/Film Looks"));
    preview->download();
    // Waits for both sides, the held request and the model's task, so that closing hits a transfer
    // that is really under way.
    ASSERT_TRUE(runEventsUntil([&] { return server.heldCount() == 1 && preview->task(); }));
    EXPECT_EQ(preview->status(), DownloadStatus::downloading);
    preview->closeEffectPackPreview();
    ASSERT_TRUE(runEventsUntil([&] { return ended(*preview); }));
    // Closing ends in the same status as an error, so failed alone does not tell the two apart.
    EXPECT_EQ(preview->status(), DownloadStatus::failed);
    EXPECT_FALSE(preview->task());

    auto gone = model(QStringLiteral("/Film Looks"));
    gone->download();
    // The held count includes the request of the preview closed above, hence two.
    ASSERT_TRUE(runEventsUntil([&] { return server.heldCount() == 2 && gone->task(); }));
    // Destroying the model has to drop its connection as well; the server then sees a second
    // request closed by the client.
    gone.reset();
    EXPECT_TRUE(runEventsUntil([&] { return server.closedByClientCount() == 2; }));
}

TEST_F(PackPreview, ThePreviewLinkReachesTheModelThroughTheShellService) {
    serve(sealedPreviewPack());
    EffectPackPreviewModel::Options options;
    options.baseURL = server.baseURL() + QStringLiteral("/previews");
    auto packs = EffectsController::shellService(options);
    int showingChanges = 0;
    QObject::connect(packs.get(), &EffectPacks::previewShowingChanged, [&] { ++showingChanges; });
    EXPECT_FALSE(packs->isPreviewShowing());
    EXPECT_FALSE(packs->preview());

    packs->showPreview(QStringLiteral("/Film Looks"));
    ASSERT_TRUE(packs->isPreviewShowing());
    // A plain pointer that stops being valid some time after closePreview, which is why it is
    // watched through a QPointer below.
    EffectPackPreviewModel* preview = packs->preview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->id(), QStringLiteral("/Film Looks"));
    packs->showPreview(QStringLiteral("/Other")); // ignored while one shows
    EXPECT_EQ(packs->preview(), preview);
    // The ignored second link raised no signal.
    EXPECT_EQ(showingChanges, 1);

    ASSERT_TRUE(runEventsUntil([&] { return ended(*preview); }));
    EXPECT_EQ(preview->status(), DownloadStatus::completed);
    EXPECT_EQ(preview->pack()->name(), "Film Looks");
    EXPECT_EQ(server.requests().size(), 1u);

    // A QPointer turns null when its object is destroyed, so it can be asked after the close
    // without touching the model.
    QPointer<EffectPackPreviewModel> watched(preview);
    packs->closePreview();
    EXPECT_FALSE(packs->isPreviewShowing());
    EXPECT_FALSE(packs->preview());
    EXPECT_EQ(showingChanges, 2);
    // Runs pending deferred deletions at once, which Qt otherwise leaves to the event loop, so
    // that the next check finds the model destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());

    // A preview closed while it downloads stops its download.
    server.setResponder([](const HttpRequest&) -> std::optional<HttpResponse> { return std::nullopt; });
    packs->showPreview(QStringLiteral("/Film Looks"));
    ASSERT_TRUE(runEventsUntil([&] { return server.heldCount() == 1; }));
    packs->closePreview();
    // The earlier download ran to its end and does not count here, so one means the download that
    // was just closed.
    EXPECT_TRUE(runEventsUntil([&] { return server.closedByClientCount() == 1; }));
}

} // namespace
} // namespace pluff
