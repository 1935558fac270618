// The search window's model against a fake service, with the typing pause on a clock the test
// moves: when searches go out, how pages add up, the 30-photo selection with its beeps and undo,
// the preview's moves and the add of the picked photos.

#include "Pluff/Unsplash/UnsplashSearchModel.h"

#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Pluff/Unsplash/UnsplashClientTestSupport.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/ManualTimers.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace std::chrono_literals;

// A page of photos "<prefix>0" … with the given page count.
test::HttpResponse page(const std::string& prefix, int count, long long totalPages, int first = 0) {
    // Numbering starts at first, so overlapping pages can be made. The total is fixed at 1000, and
    // only totalPages varies between tests.
    std::vector<Json> photos;
    for (int i = first; i < first + count; ++i) photos.push_back(test::unsplashPhotoJson(prefix + std::to_string(i)));
    return test::jsonResponse(test::unsplashPageJson(photos, 1000, totalPages));
}

// The model gets a reference to the client, a pointer to the timers and a beep that captures this
// rig. It is declared last so that it is destroyed first, while those still exist.
struct ModelRig {
    test::ClientFixture client;
    test::ManualTimers timers;
    int beeps = 0;
    std::unique_ptr<UnsplashSearchModel> model;

    ModelRig() {
        // The answer depends on the request: page 2 of a search for b holds b-30 to b-59. Ids
        // therefore show which search and which page a photo came from, and three pages leave room
        // for loading more.
        client.server.setResponder([](const test::HttpRequest& request) {
            const QUrlQuery items(QUrl::fromEncoded(request.target));
            const int number = items.queryItemValue("page").toInt();
            return page(items.queryItemValue("query").toStdString() + "-", 30, 3, (number - 1) * 30);
        });
        make();
    }

    // Calling this again replaces the model, with its photos and selection. Tests do so after
    // changing something the model must be built with.
    void make(UnsplashImportEnvironment import = {}) {
        UnsplashSearchModel::Environment environment;
        environment.timers = &timers;
        environment.beep = [this] { ++beeps; };
        environment.import = std::move(import);
        // 0.6 is the typing pause in seconds, which the first test measures to the millisecond.
        model = std::make_unique<UnsplashSearchModel>(*client.client, 0.6, std::move(environment));
    }

    std::size_t requests() const { return client.server.requests().size(); }
    QString lastQuery() const {
        return QUrlQuery(QUrl::fromEncoded(client.server.requests().back().target)).queryItemValue("query");
    }
    // True at once when nothing runs, so it can follow a search that was not sent. It also relies
    // on search() setting its flag before returning; otherwise the wait would end too early.
    bool settled() {
        return test::runEventsUntil([&] { return !model->isSearching() && !model->isLoadingMore(); });
    }
    // Takes the delayed path: nothing goes out until the test moves the timers past the pause.
    // submit() searches directly.
    void type(const QString& text) {
        model->setQuery(text);
        model->scheduleSearch();
    }
    void submit(const QString& text) {
        model->setQuery(text);
        model->search();
        // A failed ASSERT here returns from submit() only; the calling test still runs on.
        ASSERT_TRUE(settled());
    }
};

TEST(UnsplashSearchModel, TypingSearchesOnlyAfterAPauseOfTwoCharacters) {
    ModelRig rig;
    rig.type("a");
    rig.timers.advance(5s);
    // The test's clock moves only the timers. Requests travel on the real event loop, which needs
    // this time for an unwanted one to show up.
    test::runEventsFor(50ms);
    EXPECT_EQ(rig.requests(), 0u) << "one character schedules nothing";

    // The first wait would have ended at 600 ms, but abc restarts it at 599. At 1198 ms only 599
    // of the second wait have passed, and one more millisecond sends the single request.
    rig.type("ab");
    rig.timers.advance(599ms);
    rig.type("abc"); // quickly after: the wait starts again
    rig.timers.advance(599ms);
    test::runEventsFor(50ms);
    EXPECT_EQ(rig.requests(), 0u);
    rig.timers.advance(1ms);
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.requests() == 1; }));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.lastQuery(), QStringLiteral("abc"));
    EXPECT_EQ(rig.model->photos().size(), 30u);
    EXPECT_EQ(rig.model->searchedQuery(), QStringLiteral("abc"));
    EXPECT_EQ(rig.model->generation(), 1);
}

TEST(UnsplashSearchModel, AnUnchangedSearchGoesOutOnceExceptAfterAFailure) {
    ModelRig rig;
    rig.submit(" a ");
    EXPECT_EQ(rig.lastQuery(), QStringLiteral("a")) << "a submitted search needs one character, trimmed";
    // The comparison uses the trimmed text, so this equals the search for a with spaces around it
    // and is not sent.
    rig.submit("a");
    EXPECT_EQ(rig.requests(), 1u);
    rig.model->setColor(UnsplashColor::any); // the option already chosen
    rig.model->search();
    EXPECT_EQ(rig.requests(), 1u);

    rig.submit("   ");
    EXPECT_EQ(rig.requests(), 1u);
    EXPECT_EQ(rig.model->photos().size(), 30u) << "only spaces keep the results shown";

    rig.client.server.setResponder([](const test::HttpRequest&) {
        test::HttpResponse failed;
        failed.status = 500;
        return failed;
    });
    // A status of 500 reads as busy. The failed search empties the results and leaves no searched
    // query, so the next attempt has nothing to count as unchanged. The three requests are a, b
    // and b again.
    rig.submit("b");
    EXPECT_EQ(rig.model->error(), UnsplashError::busy);
    EXPECT_TRUE(rig.model->photos().empty());
    EXPECT_FALSE(rig.model->searchedQuery());
    rig.submit("b");
    EXPECT_EQ(rig.requests(), 3u) << "after a failure the same search goes out again";
}

// With no text there is nothing to search for, but the chosen option is kept and goes out with the
// next query.
TEST(UnsplashSearchModel, AnOptionChosenWithAnEmptyQueryWaitsForTheNextSearch) {
    ModelRig rig;
    rig.model->setOrientation(UnsplashOrientation::portrait);
    rig.model->search();
    test::runEventsFor(50ms);
    EXPECT_EQ(rig.requests(), 0u);
    rig.submit("sea");
    const auto items = rig.client.server.requests().back().queryItems();
    EXPECT_TRUE(items.contains(std::pair<QString, QString>("orientation", "portrait")));
}

// The first page brings p0, p1, p2 and p0 again, which makes three photos. The second brings p2,
// p3 and p4, of which two are new, so the list ends with five and p3 comes at index 3.
TEST(UnsplashSearchModel, PagesAddUpWithoutRepeatsAndStopAtTheLast) {
    ModelRig rig;
    int served = 0;
    rig.client.server.setResponder([&](const test::HttpRequest& request) {
        ++served;
        const QString number = QUrlQuery(QUrl::fromEncoded(request.target)).queryItemValue("page");
        if (number == "1") {
            auto first = page("p", 3, 2);
            Json body = parseJson(first.body.toStdString());
            body["results"].push_back(body["results"][0]); // a repeat within the page
            return test::jsonResponse(body);
        }
        return page("p", 3, 2, 2); // p2 again, then p3 and p4
    });
    rig.submit("x");
    ASSERT_EQ(rig.model->photos().size(), 3u);
    rig.model->loadMoreIfNeeded(rig.model->photos()[1]); // not the last
    EXPECT_EQ(served, 1);
    rig.model->loadMoreIfNeeded(rig.model->photos().back());
    ASSERT_TRUE(rig.settled());
    ASSERT_EQ(rig.model->photos().size(), 5u);
    EXPECT_EQ(rig.model->photos()[3].id, "p3");
    EXPECT_EQ(rig.model->page(), 2);
    EXPECT_EQ(rig.lastQuery(), QStringLiteral("x"));
    // Page 2 of 2 is loaded, so even the last photo asks for nothing more.
    rig.model->loadMoreIfNeeded(rig.model->photos().back());
    test::runEventsFor(50ms);
    EXPECT_EQ(served, 2) << "page equals total pages";
}

TEST(UnsplashSearchModel, ANewSearchMakesARunningPageLoadStale) {
    ModelRig rig;
    rig.submit("x");
    rig.client.server.setResponder([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        // Returning nothing makes the server hold the request, which keeps the load running until
        // releaseHeld() answers it.
        if (QUrlQuery(QUrl::fromEncoded(request.target)).queryItemValue("page") == "2") return std::nullopt;
        return page("y", 2, 1);
    });
    rig.model->loadMoreIfNeeded(rig.model->photos().back());
    // The load has to reach the server before the new search starts, or there would be no running
    // request to go stale.
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.client.server.heldCount() == 1; }));
    rig.submit("y");
    EXPECT_FALSE(rig.model->isLoadingMore());
    // The late page has 30 photos, so accepting it by mistake would show clearly against the two
    // of the new search.
    rig.client.server.releaseHeld(page("late", 30, 3));
    test::runEventsFor(100ms);
    ASSERT_EQ(rig.model->photos().size(), 2u) << "the load's late answer changes nothing";
    EXPECT_EQ(rig.model->photos()[0].id, "y0");
}

// Unlike a failed search, a failed load leaves the photos on show. Its error then blocks further
// loads, so reaching the last photo again does not repeat the request.
TEST(UnsplashSearchModel, APageLoadFailureKeepsTheResultsAndStopsLoading) {
    ModelRig rig;
    rig.submit("x");
    rig.client.server.setResponder([](const test::HttpRequest&) {
        test::HttpResponse failed;
        failed.status = 401;
        return failed;
    });
    rig.model->loadMoreIfNeeded(rig.model->photos().back());
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->error(), UnsplashError::unavailable);
    EXPECT_EQ(rig.model->photos().size(), 30u);
    rig.model->loadMoreIfNeeded(rig.model->photos().back());
    test::runEventsFor(50ms);
    EXPECT_EQ(rig.requests(), 2u) << "no loading while the error shows";
    // Changing the picks clears only an error left by a failed add, as the last test checks.
    rig.model->toggleSelection(rig.model->photos()[0]);
    EXPECT_EQ(rig.model->error(), UnsplashError::unavailable) << "the search's failure, not the picks': it stays";
}

// The limit covers the picks of all searches together: thirty from a leave no room for one from b,
// which is refused with a beep.
TEST(UnsplashSearchModel, TheSelectionHoldsThirtyAndBeepsBeyond) {
    ModelRig rig;
    rig.submit("a");
    for (const auto& photo : rig.model->photos()) rig.model->toggleSelection(photo);
    rig.submit("b");
    EXPECT_EQ(rig.model->selection().size(), 30u) << "picked photos stay across searches";
    rig.model->toggleSelection(rig.model->photos()[0]);
    EXPECT_EQ(rig.beeps, 1);
    EXPECT_EQ(rig.model->selection().size(), 30u);
    // A copy, because the toggle removes this very element from the selection and the photo is
    // still needed for the check after it.
    const UnsplashPhoto picked = rig.model->selection()[4];
    rig.model->toggleSelection(picked);
    EXPECT_EQ(rig.model->selection().size(), 29u);
    EXPECT_FALSE(rig.model->isSelected(picked));

    // 25 picked, 30 shown unpicked: the first five are appended, in list order, with a beep.
    for (int i = 0; i < 4; ++i) rig.model->toggleSelection(rig.model->selection().front());
    ASSERT_EQ(rig.model->selection().size(), 25u);
    rig.beeps = 0;
    // Five places are free for thirty photos. The beep tells that some were left out; those taken
    // are b-0 to b-4, at indexes 25 to 29.
    rig.model->selectAll();
    EXPECT_EQ(rig.beeps, 1);
    ASSERT_EQ(rig.model->selection().size(), 30u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.model->selection()[std::size_t(25 + i)].id, test::numbered("b-", i));
}

TEST(UnsplashSearchModel, DeselectAllUndoesAndRedoes) {
    ModelRig rig;
    rig.submit("a");
    // Picked out of list order on purpose, so that undo has to restore the order of picking and
    // not the order on screen.
    for (int i : {3, 1, 2}) rig.model->toggleSelection(rig.model->photos()[std::size_t(i)]);
    EditHistory history;
    // The history is optional: other tests pass null and the selection is cleared without an undo
    // step.
    rig.model->deselectAll(&history);
    EXPECT_TRUE(rig.model->selection().empty());
    EXPECT_EQ(history.undoActionName(), "Deselect All");
    history.undo();
    ASSERT_EQ(rig.model->selection().size(), 3u);
    EXPECT_EQ(rig.model->selection()[0].id, "a-3");
    EXPECT_EQ(rig.model->selection()[2].id, "a-2");
    ASSERT_TRUE(history.canRedo());
    history.redo();
    EXPECT_TRUE(rig.model->selection().empty());
}

TEST(UnsplashSearchModel, ThePreviewOpensOnShownPhotosAndMovesWithinThem) {
    ModelRig rig;
    EXPECT_FALSE(rig.model->togglePreview()) << "nothing hovered or picked";
    rig.submit("a");
    // The pick outlives the next search but its photo does not, and the preview can open only on a
    // photo in the current results.
    rig.model->toggleSelection(rig.model->photos()[0]);
    rig.submit("b");
    EXPECT_FALSE(rig.model->togglePreview()) << "the picked photo is not among the results";

    rig.model->setHoveredPhotoID("b-0");
    ASSERT_TRUE(rig.model->togglePreview());
    // At the first photo a step back stays put; it neither wraps round nor closes the preview.
    rig.model->movePreview(-1);
    EXPECT_EQ(rig.model->previewPhoto()->id, "b-0");
    // Hovering does not move an open preview. The next toggle closes it, also returning true, and
    // only the one after opens on b-28.
    rig.model->setHoveredPhotoID("b-28");
    EXPECT_TRUE(rig.model->togglePreview());
    EXPECT_FALSE(rig.model->previewPhoto());
    EXPECT_TRUE(rig.model->togglePreview());
    rig.model->movePreview(1);
    EXPECT_EQ(rig.model->previewPhoto()->id, "b-29");
    // No events run between the two steps, so the page requested by reaching b-29 has not arrived
    // and this step has nowhere to go.
    rig.model->movePreview(1);
    EXPECT_EQ(rig.model->previewPhoto()->id, "b-29");
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->photos().size(), 60u) << "stepping onto the last photo loads the next page";
    // The result tells whether a preview was open to close.
    EXPECT_TRUE(rig.model->closePreview());
    EXPECT_FALSE(rig.model->closePreview());
}

TEST(UnsplashSearchModel, WithoutAKeyItIsUnavailableAndNeverSearches) {
    ModelRig rig;
    rig.client.key.reset();
    // The model is built again without the key and reports the error before any search is tried.
    rig.make();
    EXPECT_FALSE(rig.model->isAvailable());
    EXPECT_EQ(rig.model->error(), UnsplashError::unavailable);
    rig.type("mountains");
    // One second is longer than the pause, so the delayed path had its chance as well as the
    // direct one below.
    rig.timers.advance(1s);
    rig.model->search();
    test::runEventsFor(50ms);
    EXPECT_EQ(rig.requests(), 0u);
}

// Adds what an import needs: a model to receive the photos, a folder for downloads and a second
// server for the pictures. The notice uses the timers of the base, which is built first.
struct AddRig : ModelRig {
    test::ModelFixture models;
    test::FakeHttpServer images;
    test::ScratchDir folder;
    ImportFailureNotice notice{timers};

    AddRig() {
        // This body is no picture, so a test that wants an add to succeed has to set another
        // answer.
        images.setResponder([](const test::HttpRequest&) {
            test::HttpResponse response;
            response.body = "not an image, and never imported";
            return response;
        });
        // One server plays two parts: paths ending in /download get a small confirmation, and the
        // rest get a single page with p0 to p4, whose picture addresses lead to the images server.
        client.server.setResponder([this](const test::HttpRequest& request) {
            if (request.path().endsWith(QLatin1String("/download"))) return test::jsonResponse(Json{{"ok", true}});
            std::vector<Json> photos;
            for (int i = 0; i < 5; ++i) photos.push_back(test::unsplashPhotoJson(test::numbered("p", i), images.baseURL()));
            return test::jsonResponse(test::unsplashPageJson(photos, 5, 1));
        });
        UnsplashImportEnvironment import;
        import.import.model = models.model.get();
        import.import.notice = &notice;
        import.downloads.imageBase = QUrl(images.baseURL());
        import.downloads.folder = folder.path();
        // The base constructor has already made a model without an import. This replaces it, and
        // must come before the search, whose photos would be lost with the old one.
        make(import);
        submit("x");
    }
    // Ends when downloading stops, whether the add succeeded, failed or was cancelled, so callers
    // check the error and the selection themselves.
    bool added() {
        return test::runEventsUntil([&] { return !model->isDownloading(); });
    }
    // From now on the image host answers every download with 404.
    void refuseDownloads() {
        images.setResponder([](const test::HttpRequest&) {
            test::HttpResponse missing;
            missing.status = 404;
            return missing;
        });
    }
};

TEST(UnsplashSearchModel, AddingTakesThePickedPhotosOutOfTheSelection) {
    AddRig rig;
    rig.model->addPhotos();
    EXPECT_FALSE(rig.model->isDownloading()) << "an empty selection adds nothing";
    for (int i : {0, 1, 2}) rig.model->toggleSelection(rig.model->photos()[std::size_t(i)]);
    // Holding the downloads keeps the add running while the checks below try to interfere with it.
    rig.images.setResponder([](const test::HttpRequest&) { return std::nullopt; });
    rig.model->addPhotos();
    EXPECT_TRUE(rig.model->isDownloading());
    EXPECT_EQ(rig.model->downloadingCount(), 3u);
    // A second add is ignored, not queued: the count stays at three and p4 is never fetched.
    rig.model->addPhotos(std::vector<UnsplashPhoto>{rig.model->photos()[4]});
    EXPECT_EQ(rig.model->downloadingCount(), 3u) << "one add at a time";
    // Clearing or filling the whole selection does nothing during an add, yet toggling a single
    // photo still works.
    rig.model->deselectAll(nullptr);
    rig.model->selectAll();
    EXPECT_EQ(rig.model->selection().size(), 3u) << "the selection is held while adding";
    rig.model->toggleSelection(rig.model->photos()[3]); // picked meanwhile: stays
    // releaseHeld() answers the requests held so far, so all three must have arrived first.
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.images.heldCount() == 3; }));
    test::HttpResponse jpeg;
    jpeg.contentType = "image/jpeg";
    // The import needs a real picture, so one is written to a scratch folder and its bytes are
    // read back before that folder's object goes out of scope.
    jpeg.body = [] {
        test::ScratchDir dir;
        test::writeImage(dir / "a.jpg");
        return QByteArray::fromStdString(test::readFile(dir / "a.jpg"));
    }();
    rig.images.releaseHeld(jpeg);
    ASSERT_TRUE(rig.added());
    EXPECT_FALSE(rig.model->error());
    // Only the three photos that were added leave the selection; p3 was picked after the add began
    // and is not part of it.
    ASSERT_EQ(rig.model->selection().size(), 1u);
    EXPECT_EQ(rig.model->selection()[0].id, "p3");
    // Waited for separately, so the test does not depend on the items being there the moment
    // downloading ends.
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.models.model->items().size() == 3; }));
}

TEST(UnsplashSearchModel, AFailedAddKeepsTheSelectionAndACancelledOneShowsNoError) {
    AddRig rig;
    rig.model->toggleSelection(rig.model->photos()[0]);
    rig.refuseDownloads();
    rig.model->addPhotos();
    ASSERT_TRUE(rig.added());
    EXPECT_EQ(rig.model->error(), UnsplashError::unavailable);
    // The general message for the error comes first, followed by a sentence naming the
    // photographer of the photo that failed.
    EXPECT_EQ(rig.model->errorMessage(),
              QStringLiteral("Unsplash isn’t available right now. Couldn’t add the photo by Ada Lovelace."));
    EXPECT_EQ(rig.model->selection().size(), 1u);

    rig.images.setResponder([](const test::HttpRequest&) { return std::nullopt; });
    rig.model->addPhotos();
    EXPECT_FALSE(rig.model->error()) << "an add clears the error";
    // Cancelling only once the download is held makes sure that a request is really under way.
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.images.heldCount() == 1; }));
    rig.model->cancelAdd();
    ASSERT_TRUE(rig.added());
    EXPECT_FALSE(rig.model->error());
    EXPECT_EQ(rig.model->selection().size(), 1u);
    // Gives a late import time to appear, so that the empty list after it means something.
    test::runEventsFor(50ms);
    EXPECT_TRUE(rig.models.model->items().empty());
}

// regression: a failed add's account of its photos stayed after other photos were picked.
TEST(UnsplashSearchModel, AFailedAddsAccountGoesWhenThePicksChange) {
    // The changes go through toggling, selecting all and deselecting all, because each of these
    // paths has to drop the old error by itself. Toggling photo 0 is the unpick, since that is the
    // one picked before the add.
    const struct {
        const char* name;
        std::function<void(UnsplashSearchModel&)> change;
    } changes[] = {
        {"another pick", [](UnsplashSearchModel& m) { m.toggleSelection(m.photos()[1]); }},
        {"an unpick", [](UnsplashSearchModel& m) { m.toggleSelection(m.photos()[0]); }},
        {"select all", [](UnsplashSearchModel& m) { m.selectAll(); }},
        {"deselect all", [](UnsplashSearchModel& m) { m.deselectAll(nullptr); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Each change gets a fresh rig, so the error it clears comes from its own failed add.
        AddRig rig;
        rig.model->toggleSelection(rig.model->photos()[0]);
        rig.refuseDownloads();
        rig.model->addPhotos();
        ASSERT_TRUE(rig.added());
        // Without this check the test would also pass if the add had never failed.
        ASSERT_TRUE(rig.model->error());
        change(*rig.model);
        EXPECT_FALSE(rig.model->error());
        EXPECT_TRUE(rig.model->errorMessage().isEmpty());
    }
}

} // namespace
} // namespace pluff
