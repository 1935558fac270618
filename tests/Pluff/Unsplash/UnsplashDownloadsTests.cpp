// Picked photos downloaded from a fake image host and imported as credited items: at most four
// downloads at once, the input's order kept, failures counted once, refused links never fetched,
// file names from the photographer and the photo, and the launch clean-up.

#include "Pluff/Items/Item.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Unsplash/UnsplashDownloads.h"

#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Pluff/Unsplash/UnsplashClientTestSupport.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/ManualTimers.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs addUnsplashPhotos end to end against two local servers, one taking the API's download
// reports and one serving the photo files. DownloadFixture ties them to a model, a failure notice
// and a scratch downloads folder, and a test usually sets the image responder, calls add, then
// turns the event loop until the outcome and the items are there. Broken replies and file names
// are table-driven, while credits, failure texts and the clean-up are tested by direct calls. The
// served JPEG is written and read back once, then shared, so its size is the same wherever a test
// computes a limit from it.
QByteArray jpegBytes() {
    static const QByteArray bytes = [] {
        test::ScratchDir dir;
        test::writeImage(dir / "photo.jpg", 48, 32);
        QFile file(QString::fromStdString((dir / "photo.jpg").string()));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return bytes;
}

// Status and declared length stay at their defaults, so a broken-download case can start from this
// reply and spoil a single property.
test::HttpResponse jpegResponse() {
    test::HttpResponse response;
    response.body = jpegBytes();
    response.contentType = "image/jpeg";
    return response;
}

// Member order matters: notice is built from timers, so timers has to be declared first and is
// destroyed after it. The callback that add passes on writes to outcome through this, so the
// fixture has to outlive the add it started.
struct DownloadFixture {
    test::ModelFixture modelFixture;
    test::ManualTimers timers;
    ImportFailureNotice notice{timers};
    test::ClientFixture client;
    test::FakeHttpServer images;
    test::ScratchDir folder;
    std::optional<UnsplashAddOutcome> outcome;
    int failureSounds = 0;

    // Both responders are defaults. A test replaces the one on images before calling add, since a
    // request is answered by whichever responder is set when it comes in.
    DownloadFixture() {
        ::chmod(folder.path().c_str(), 0700);
        // Download reports go to the API server; photo files to the image host.
        client.server.setResponder([](const test::HttpRequest&) { return test::jsonResponse(Json{{"url", "x"}}); });
        images.setResponder([](const test::HttpRequest&) { return jpegResponse(); });
    }

    Model& model() { return *modelFixture.model; }

    // Goes through the real JSON decoder instead of filling the struct, so the links have the form
    // the client would hand over. The file link points at images and the API links at
    // client.server, which lets a test count fetches and reports separately.
    UnsplashPhoto photo(const std::string& id, const std::string& name = "Ada Lovelace") {
        return decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson(id, images.baseURL(), client.server.baseURL(), name)));
    }

    // Each call builds a fresh value, so a test can lower a limit or move imageBase in its own
    // copy and pass that to addUnsplashPhotos directly. imageBase has to match the fake host, or
    // the photos' links would be refused as foreign before any request.
    UnsplashImportEnvironment environment() {
        UnsplashImportEnvironment environment;
        environment.import.model = &model();
        environment.import.notice = &notice;
        environment.downloads.imageBase = QUrl(images.baseURL());
        environment.downloads.folder = folder.path();
        // Thumbnails one at a time, so the list shows the order the files were handed over in
        // (the import itself lists items as their thumbnails are ready).
        environment.import.makeThumbnail = [](const ItemPtr&, std::function<void(std::optional<Image>)> done) {
            // Calls done before returning, so no thumbnail is still pending when the next item is
            // handled and list order cannot depend on thumbnail timing.
            done(test::makeImage(4, 4, [](std::int64_t, std::int64_t) { return test::Rgba{0, 0, 0, 255}; }));
        };
        return environment;
    }

    // Clears the previous outcome first, so a wait on outcome cannot be met by an earlier add. A
    // test that needs a changed environment bypasses this helper and keeps its own outcome.
    void add(std::vector<UnsplashPhoto> photos, CancelTokenPtr token = nullptr) {
        outcome.reset();
        addUnsplashPhotos(std::move(photos), *client.client, {}, std::move(token),
                          [this](UnsplashAddOutcome result) { outcome = result; }, environment());
    }

    // Waits for three things together: the outcome was reported, the list has exactly count items,
    // and no import controller remains. The item count alone could be met while an import is still
    // running. Credits are not part of the condition, so a test that reads them waits separately.
    bool imported(std::size_t count) {
        return test::runEventsUntil([&] {
            return outcome && model().items().size() == count && model().importControllers().empty();
        });
    }

    // Counts the direct entries of the downloads folder without descending, so a download's
    // subfolder counts as one however many files it holds. Zero therefore means that the
    // subfolders are gone too, not just the photos in them.
    std::size_t downloadsLeft() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++count;
        return count;
    }

    std::vector<std::string> originalNames() {
        std::vector<std::string> names;
        for (const auto& item : model().items()) names.push_back(item->volatileURL()->originalURL()->filename().string());
        return names;
    }

    // Requests for photo files, by photo id.
    std::vector<std::string> fetchedIds() const {
        // Drops the seven characters of "/photo-", so "/photo-good" becomes "good". The order is
        // the one in which the server recorded the requests.
        std::vector<std::string> ids;
        for (const auto& request : images.requests()) ids.push_back(request.path().mid(7).toStdString());
        return ids;
    }
};

TEST(UnsplashDownloads, TenPhotosNeverMoreThanFourAtOnceImportedInInputOrder) {
    DownloadFixture f;
    // Returning no response makes the server hold the request until releaseHeld, so downloads stay
    // in flight and the limit can be observed.
    f.images.setResponder([](const test::HttpRequest&) { return std::nullopt; });
    std::vector<UnsplashPhoto> photos;
    for (int i = 0; i < 10; ++i) photos.push_back(f.photo(test::numbered("p", i), test::numbered("Photographer ", i)));
    f.add(photos);
    // The totals are cumulative. Four requests arrive and are held; releasing them frees four
    // places, which brings the total to 8; releasing those leaves the last two, for 10.
    for (const std::size_t expected : {4u, 8u, 10u}) {
        ASSERT_TRUE(test::runEventsUntil([&] { return f.images.requests().size() == expected; }));
        // Reaching the expected count does not show that it stops there. The extra wait gives a
        // fifth concurrent request time to arrive before the count is checked again.
        test::runEventsFor(150ms);
        EXPECT_EQ(f.images.requests().size(), expected) << "no more than four in flight";
        f.images.releaseHeld(jpegResponse());
    }
    ASSERT_TRUE(f.imported(10));
    EXPECT_FALSE(f.outcome->error);
    const auto names = f.originalNames();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(names[std::size_t(i)], test::numbered("photographer-", i) + test::numbered("-p", i) + "-unsplash.jpg");
    EXPECT_FALSE(f.notice.failedCount());
    // Every photo is reported as used.
    ASSERT_TRUE(test::runEventsUntil([&] { return f.client.server.requests().size() == 10; }));
    ASSERT_TRUE(test::runEventsUntil([&] { return f.downloadsLeft() == 0; })) << "the downloads go after the import";
}

TEST(UnsplashDownloads, ALaterPhotoFinishingFirstKeepsItsPlace) {
    DownloadFixture f;
    f.images.setResponder([](const test::HttpRequest& request) {
        auto response = jpegResponse();
        if (request.path().endsWith(QLatin1String("slow"))) {
            // Splits the body into at most four paced pieces. With 1002 bytes, 1002 / 4 + 1 is
            // 251, giving 251, 251, 251 and 249; without the + 1, pieces of 250 would leave a
            // fifth of two bytes.
            response.paceBytes = response.body.size() / 4 + 1;
            response.paceInterval = 60;
        }
        return response;
    });
    f.add({f.photo("slow", "First"), f.photo("quick", "Second"), f.photo("quicker", "Third")});
    ASSERT_TRUE(f.imported(3));
    EXPECT_EQ(f.originalNames(), (std::vector<std::string>{"first-slow-unsplash.jpg", "second-quick-unsplash.jpg",
                                                           "third-quicker-unsplash.jpg"}));
}

TEST(UnsplashDownloads, OneMissingOfThreeGivesTwoCreditedItemsAndOneFailure) {
    DownloadFixture f;
    f.images.setResponder([](const test::HttpRequest& request) {
        if (request.path().endsWith(QLatin1String("b"))) {
            test::HttpResponse missing;
            missing.status = 404;
            missing.body = "gone";
            return missing;
        }
        return jpegResponse();
    });
    f.add({f.photo("a", "Ada"), f.photo("b", "Bob"), f.photo("c", "Cy")});
    ASSERT_TRUE(f.imported(2));
    EXPECT_EQ(f.notice.failedCount(), 1);
    EXPECT_EQ(f.notice.failedNames(), std::vector<std::string>{"bob-b-unsplash.jpg"}) << "the notice names it";
    // Credits may be set after the items appear, and imported does not wait for them. Reading the
    // credit earlier could dereference an empty optional.
    ASSERT_TRUE(test::runEventsUntil([&] { return f.model().items()[1]->sourceCredit().has_value(); }));
    const auto& first = f.model().items()[0]->sourceCredit();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->photographer, "Ada");
    EXPECT_EQ(first->profileURL, "https://unsplash.com/@ada");
    EXPECT_EQ(first->photoPageURL, "https://unsplash.com/photos/a");
    // With "b" missing, "c" moves up to index 1. Finding Cy there shows that a credit follows its
    // own photo and not its position in the input, where index 1 was Bob.
    EXPECT_EQ(f.model().items()[1]->sourceCredit()->photographer, "Cy");
    ASSERT_TRUE(test::runEventsUntil([&] { return f.downloadsLeft() == 0; })) << "the failed photo's folder goes too";
}

TEST(UnsplashDownloads, WhenEveryDownloadFailsNothingIsImportedAndTheAddSaysWhy) {
    DownloadFixture f;
    f.images.setResponder([](const test::HttpRequest&) {
        test::HttpResponse missing;
        missing.status = 404;
        return missing;
    });
    f.add({f.photo("a", "Ada Lovelace"), f.photo("b", "Grace Hopper")});
    ASSERT_TRUE(test::runEventsUntil([&] { return f.outcome.has_value(); }));
    // regression: every failed add said to check the internet connection, a 404 included.
    EXPECT_EQ(f.outcome->error, UnsplashError::unavailable) << "the service answered";
    EXPECT_EQ(f.outcome->message,
              QStringLiteral("Unsplash isn’t available right now. Couldn’t add 2 photos by Ada Lovelace and Grace Hopper."));
    EXPECT_FALSE(f.outcome->cancelled);
    // Lets calls already queued for the model run first; otherwise the empty list below might only
    // mean that an import had not started yet.
    ASSERT_TRUE(test::runQueuedCalls(f.model()));
    EXPECT_TRUE(f.model().items().empty());
    EXPECT_FALSE(f.notice.failedCount()) << "no count when nothing came";
    ASSERT_TRUE(test::runEventsUntil([&] { return f.downloadsLeft() == 0; }));
}

TEST(UnsplashDownloads, OnlyWhenNoAnswerCameIsTheAddOffline) {
    DownloadFixture f;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Listening on port 0 makes the system pick a free port, and closing it leaves an address that
    // refuses connections. The port has to be read before close, because a server that no longer
    // listens reports 0.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    UnsplashPhoto photo = f.photo("a", "Ada Lovelace");
    photo.urls.full = QUrl(nowhere + "/photo-a");
    UnsplashImportEnvironment environment = f.environment();
    // The link and the allowed host have to move together. With imageBase still on the fake
    // server, the link would be refused as foreign and the add would not count as offline.
    environment.downloads.imageBase = QUrl(nowhere);
    std::optional<UnsplashAddOutcome> outcome;
    addUnsplashPhotos({photo}, *f.client.client, {}, nullptr, [&](UnsplashAddOutcome result) { outcome = result; },
                      environment);
    ASSERT_TRUE(test::runEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error, UnsplashError::offline);
    EXPECT_EQ(outcome->message,
              QStringLiteral("Couldn’t reach Unsplash. Check your internet connection. Couldn’t add the photo by Ada Lovelace."));
}

// One broken reply and the sentence it should produce. response is a function, so the bytes are
// made when the server answers and not while the tests are being registered. name becomes the
// test's suffix, so it has to be unique and hold only letters, digits and underscores.
struct BrokenDownloadCase {
    const char* name;
    std::function<test::HttpResponse()> response;
    const char* reason; // the sentence the add's text gives
};

class UnsplashBrokenDownload : public ::testing::TestWithParam<BrokenDownloadCase> {};

// regression: a cut, damaged or inflating download was saved as a photo and reported as added.
TEST_P(UnsplashBrokenDownload, FailsWithATrueTextAndLeavesNoFile) {
    DownloadFixture f;
    f.images.setResponder([](const test::HttpRequest&) { return GetParam().response(); });
    UnsplashImportEnvironment environment = f.environment();
    // A cap of 1 MiB, or 1048576 bytes, keeps the oversized cases small: the gzip bomb is built
    // for 16 MiB, sixteen times the cap. The sentence about size has fixed wording and does not
    // change with this limit.
    environment.downloads.limits.maximumBytes = qint64(1) << 20;
    std::optional<UnsplashAddOutcome> outcome;
    addUnsplashPhotos({f.photo("a", "Ada Lovelace")}, *f.client.client, {}, nullptr,
                      [&](UnsplashAddOutcome result) { outcome = result; }, environment);
    ASSERT_TRUE(test::runEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error, UnsplashError::unavailable);
    EXPECT_EQ(outcome->message, QString::fromUtf8(GetParam().reason) + QStringLiteral(" Couldn’t add the photo by Ada Lovelace."));
    EXPECT_FALSE(outcome->message.contains(QStringLiteral("internet connection")));
    ASSERT_TRUE(test::runEventsUntil([&] { return f.downloadsLeft() == 0; })) << "no file is left";
    ASSERT_TRUE(test::runQueuedCalls(f.model()));
    EXPECT_TRUE(f.model().items().empty());
}

// Labels the body as gzip without packing it. A caller passes bytes that are already packed, or
// deliberately damaged ones, and they are sent as given.
test::HttpResponse encoded(QByteArray body, std::optional<qint64> length = std::nullopt) {
    test::HttpResponse response = jpegResponse();
    response.body = std::move(body);
    response.contentLength = length;
    response.headers.emplaceBack("Content-Encoding", "gzip");
    return response;
}

// Shared by three cases: the halved gzip stream, the gzip header followed by garbage, and the body
// shorter than its declared length.
constexpr const char* cutShort = "The download stopped before the whole photo came.";

INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashBrokenDownload,
    ::testing::Values(
        BrokenDownloadCase{"gzip_cut_halfway",
                           [] {
                               // Packs the whole image before halving, so the stream starts
                               // validly and then ends early. The part that unpacks may look like
                               // the start of a good photo, and the missing end is what has to be
                               // noticed.
                               const QByteArray packed = test::gzipped(jpegBytes());
                               return encoded(packed.left(packed.size() / 2));
                           },
                           cutShort},
        BrokenDownloadCase{"gzip_header_then_garbage",
                           [] { return encoded(QByteArray::fromHex("1f8b0800000000000003") + QByteArray(300, 'G')); },
                           cutShort},
        BrokenDownloadCase{"gzip_bomb", [] { return encoded(test::gzipBomb(qsizetype(16) << 20)); },
                           "The photo’s file is larger than 100 MB."},
        BrokenDownloadCase{"shorter_than_its_length",
                           [] {
                               test::HttpResponse response = jpegResponse();
                               // The length is taken before the body is cut. For a 1000-byte image
                               // the header promises 1000 and 500 arrive; in the reverse order the
                               // two would agree and the reply would look complete.
                               response.contentLength = response.body.size();
                               response.body.chop(response.body.size() / 2);
                               return response;
                           },
                           cutShort},
        BrokenDownloadCase{"a_cut_jpeg_sent_whole",
                           [] {
                               test::HttpResponse response = jpegResponse();
                               // No longer length is declared here, so the transfer itself
                               // completes normally. The missing last third can be found only by
                               // examining the image, which is why the expected reason differs
                               // from the cut downloads above.
                               response.body.chop(response.body.size() / 3);
                               return response;
                           },
                           "The file that came isn’t a readable image."},
        BrokenDownloadCase{"an_error_page",
                           [] {
                               // The status stays at the default that good replies use, so the
                               // failure has to come from the content and not from the status.
                               test::HttpResponse response;
                               response.contentType = "text/html";
                               response.body = "<html>Rate limit exceeded</html>";
                               return response;
                           },
                           "The file that came isn’t a readable image."},
        BrokenDownloadCase{"not_found",
                           [] {
                               test::HttpResponse missing;
                               missing.status = 404;
                               return missing;
                           },
                           "Unsplash isn’t available right now."},
        BrokenDownloadCase{"over_the_cap_by_its_length",
                           [] {
                               test::HttpResponse response = jpegResponse();
                               // Promises 1048577 bytes, one past the cap, while the actual body
                               // is a tiny JPEG. The declared length alone has to cause the
                               // failure.
                               response.contentLength = (qint64(1) << 20) + 1;
                               return response;
                           },
                           "The photo’s file is larger than 100 MB."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnsplashDownloads, FailureTextsGroupPhotosByReason) {
    auto photo = [](const char* name) {
        UnsplashPhoto p;
        p.user.name = name;
        return p;
    };
    using P = UnsplashDownloadProblem;
    EXPECT_EQ(unsplashDownloadFailureText({}), QString());
    // Groups follow the first appearance of their reason, so tooLarge comes before refused
    // although the entries are mixed. Photos are counted singly but names once: Ada, Cy and Ada
    // give 3 photos by two people.
    EXPECT_EQ(unsplashDownloadFailureText({{photo("Ada"), P::tooLarge}, {photo("Bo"), P::refused}, {photo("Cy"), P::tooLarge},
                                           {photo("Ada"), P::tooLarge}}),
              QStringLiteral("The photo’s file is larger than 100 MB. Couldn’t add 3 photos by Ada and Cy. "
                             "Unsplash isn’t available right now. Couldn’t add the photo by Bo."));
    // Five different names are cut to the first two, and the remaining 5 - 2 are given as "3
    // others".
    EXPECT_EQ(unsplashDownloadFailureText({{photo("A"), P::refused}, {photo("B"), P::refused}, {photo("C"), P::refused},
                                           {photo("D"), P::refused}, {photo("E"), P::refused}}),
              QStringLiteral("Unsplash isn’t available right now. Couldn’t add 5 photos by A, B and 3 others."));
}

TEST(UnsplashDownloads, LinksOffTheImageHostAreNeverFetched) {
    DownloadFixture f;
    const QString base = f.images.baseURL();
    // Takes the text after the last colon, so a base ending in ":5123" gives "5123". The localhost
    // link then differs from the allowed base in its host and not in its port.
    const QString port = base.section(QLatin1Char(':'), -1);
    std::vector<UnsplashPhoto> photos;
    // Each link departs from the base in its own way: the scheme, the host name, the port, or a
    // local file. base is copied before replace, which edits the string in place.
    for (const QString& link : {QString(base).replace(QStringLiteral("http:"), QStringLiteral("https:")) + "/photo-x",
                                QStringLiteral("http://localhost:") + port + "/photo-x",
                                QStringLiteral("http://127.0.0.1:1/photo-x"),
                                QStringLiteral("file:///etc/passwd")}) {
        UnsplashPhoto photo = f.photo("x");
        photo.urls.full = QUrl(link);
        photos.push_back(photo);
    }
    photos.push_back(f.photo("good"));
    f.add(photos);
    ASSERT_TRUE(f.imported(1));
    EXPECT_EQ(f.fetchedIds(), std::vector<std::string>{"good"});
    // The four refused photos share the id "x" yet count as four failures, so failures are counted
    // per photo passed in and not per id.
    EXPECT_EQ(f.notice.failedCount(), 4);
}

TEST(UnsplashDownloads, ARedirectOrAnOversizedFileFailsThatPhotoAlone) {
    DownloadFixture f;
    f.images.setResponder([&](const test::HttpRequest& request) {
        test::HttpResponse response;
        if (request.path().endsWith(QLatin1String("moved"))) {
            response.status = 302;
            // The target is on the allowed host and would be answered with a good JPEG, so the
            // redirect itself has to be what fails. Had it been followed, "good" would show up in
            // fetchedIds.
            response.headers.emplaceBack("Location", (f.images.baseURL() + "/photo-good").toUtf8());
            return response;
        }
        return jpegResponse();
    });
    UnsplashImportEnvironment environment = f.environment();
    // One byte less than the served image, so "big" is over the limit by the smallest possible
    // amount.
    environment.downloads.limits.maximumBytes = jpegBytes().size() - 1;
    std::optional<UnsplashAddOutcome> outcome;
    addUnsplashPhotos({f.photo("moved"), f.photo("big")}, *f.client.client, {}, nullptr,
                      [&](UnsplashAddOutcome result) { outcome = result; }, environment);
    ASSERT_TRUE(test::runEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error, UnsplashError::unavailable) << "neither came";
    EXPECT_EQ(outcome->message, QStringLiteral("Unsplash isn’t available right now. Couldn’t add the photo by Ada Lovelace. "
                                               "The photo’s file is larger than 100 MB. Couldn’t add the photo by Ada Lovelace."));
    EXPECT_EQ(f.fetchedIds(), (std::vector<std::string>{"moved", "big"})) << "the redirect is not followed";
}

TEST(UnsplashDownloads, ACancelledAddImportsNothingAndLeavesNothing) {
    DownloadFixture f;
    // The return type is spelled out because the two branches return different types, which a
    // lambda cannot deduce. "a" is answered at once and "b" is held.
    f.images.setResponder([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path().endsWith(QLatin1String("a"))) return jpegResponse();
        return std::nullopt;
    });
    auto token = CancelToken::make();
    f.add({f.photo("a"), f.photo("b")}, token);
    // One held request means "b" is waiting, and an entry in the folder means there is something
    // on disk to remove. The pause after it gives "a" time to finish, so the cancel meets both a
    // finished download and a pending one.
    ASSERT_TRUE(test::runEventsUntil([&] { return f.images.heldCount() == 1 && f.downloadsLeft() >= 1; }));
    test::runEventsFor(100ms);
    token->cancel();
    ASSERT_TRUE(test::runEventsUntil([&] { return f.outcome.has_value(); }));
    EXPECT_TRUE(f.outcome->cancelled);
    EXPECT_FALSE(f.outcome->error);
    // Gives an import that was wrongly started time to show up before the list is checked for
    // being empty.
    test::runEventsFor(50ms);
    EXPECT_TRUE(f.model().items().empty());
    ASSERT_TRUE(test::runEventsUntil([&] { return f.downloadsLeft() == 0; }));
}

TEST(UnsplashDownloads, AnItemWithACreditKeepsIt) {
    test::ScratchDir dir;
    const fs::path file = dir / "f" / "a.jpg";
    auto item = Item::make(VolatileFileURL::makeForSource(file));
    item->setSourceCredit(SourceCredit{"Earlier", "p", "q"});
    // The "." in the path makes it differ as text from the map's key for b.jpg. The credit is
    // found only if the item's path is standardized before the lookup.
    auto other = Item::make(VolatileFileURL::makeForSource(dir / "f" / "." / "b.jpg"));
    auto scratch = Item::make(VolatileFileURL::makeScratch("png"));
    // Keys are standardized path strings. The map has an entry for item too, so its keeping
    // "Earlier" shows that an existing credit wins. scratch has no entry and stays without one.
    UnsplashCreditMap credits{{standardizedPath(file).string(), SourceCredit{"New", "p", "q"}},
                              {standardizedPath(dir / "f" / "b.jpg").string(), SourceCredit{"Bea", "p", "q"}}};
    applySourceCredits(credits, {item, other, scratch});
    EXPECT_EQ(item->sourceCredit()->photographer, "Earlier");
    ASSERT_TRUE(other->sourceCredit());
    EXPECT_EQ(other->sourceCredit()->photographer, "Bea");
    EXPECT_FALSE(scratch->sourceCredit());
}

// file is the exact expected name. username matters when photographer leaves no usable characters,
// and the id follows whichever of them was used.
struct NameCase {
    const char* name;
    const char* photographer;
    const char* username;
    const char* id;
    const char* file;
};

class UnsplashFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(UnsplashFileNames, ComeFromThePhotographerAndThePhoto) {
    UnsplashPhoto photo;
    photo.user.name = GetParam().photographer;
    photo.user.username = GetParam().username;
    photo.id = GetParam().id;
    EXPECT_EQ(unsplashFileName(photo), GetParam().file);
}

// Names are lower-cased and turned into plain letters joined by hyphens, while the id keeps its
// case: "Xy-12_ab" stays as it is. "★ ✨ 🙂" leaves nothing, so "star_user" gives "star-user"; with
// "__" as the username nothing is left there either, and the name starts with the id. In the last
// case five words with their hyphens make 55 characters, "ffff-" brings that to 60, and the cut
// falls right after a hyphen, hence the double one before "id".
INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashFileNames,
    ::testing::Values(
        NameCase{"accents", "Zoë Ångström-Nuñez", "zoe_an", "Xy-12_ab", "zoe-angstrom-nunez-Xy-12_ab-unsplash.jpg"},
        NameCase{"cyrillic", "Иван Петров", "ivan", "a1", "ivan-petrov-a1-unsplash.jpg"},
        NameCase{"greek", "Νίκος", "nikos", "a1", "nikos-a1-unsplash.jpg"},
        NameCase{"symbols_give_way_to_the_username", "★ ✨ 🙂", "star_user", "a1", "star-user-a1-unsplash.jpg"},
        NameCase{"no_name_at_all", "✨", "__", "a1", "a1-unsplash.jpg"},
        NameCase{"id_loses_slashes_and_dots", "Ann", "ann", "../x/Y.z", "ann-xYz-unsplash.jpg"},
        NameCase{"cut_at_sixty", "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Dddddddddd Eeeeeeeeee Ffff Gggg", "u", "id",
                 "aaaaaaaaaa-bbbbbbbbbb-cccccccccc-dddddddddd-eeeeeeeeee-ffff--id-unsplash.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnsplashDownloads, TheLaunchCleanUpRemovesOlderEntriesAndNeverFollowsLinks) {
    test::ScratchDir dir;
    const fs::path folder = dir / "Unsplash Images";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    const auto launch = std::chrono::system_clock::now();
    const fs::path old = folder / "OLD";
    fs::create_directories(old);
    test::writeFile(old / "a.jpg", "x");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    test::writeFile(outside / "keep.jpg", "x");
    const fs::path link = folder / "LINK";
    fs::create_directory_symlink(outside, link);
    // Runs after a.jpg was written, because creating a file in a folder renews that folder's
    // modification time and would undo the ageing.
    for (const fs::path& entry : {old, link}) {
        // The first entry is the access time and the second the modification time, set here to an
        // hour ago. The no-follow flag in the call below ages the link itself and not the folder
        // it points to.
        const timespec times[2] = {{0, 0}, {std::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    const fs::path fresh = folder / "NEW";
    fs::create_directories(fresh);
    // Set a minute ahead so that the entry is clearly newer than launch, even where file times are
    // coarser than the system clock.
    const timespec later[2] = {{0, 0}, {std::time(nullptr) + 60, 0}};
    ::utimensat(AT_FDCWD, fresh.c_str(), later, 0);

    removeEntriesChangedBefore(folder, launch);
    EXPECT_FALSE(fs::exists(old));
    // symlink_status looks at the link itself. A plain exists on the path would follow it, and
    // would also report false for a link left behind after its target was deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(outside / "keep.jpg")) << "the link's target is left alone";
    EXPECT_TRUE(fs::exists(fresh));

    // A downloads folder that is itself a link is not touched.
    const fs::path linked = dir / "linked";
    fs::create_directory_symlink(outside, linked);
    // The cutoff lies an hour ahead, so keep.jpg counts as older than it. Its age cannot be what
    // spares it; only the refusal to work through a linked folder can.
    removeEntriesChangedBefore(linked, std::chrono::system_clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
}

} // namespace
} // namespace pluff
