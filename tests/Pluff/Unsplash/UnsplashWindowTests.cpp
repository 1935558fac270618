// The stock-photo search window on the offscreen platform, against a fake service: its smallest
// size, the key table, the option menus and Crop Thumbnails, and closing during an add.

#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/UnsplashDragOut.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"
#include "Pluff/Unsplash/Widgets/UnsplashFooter.h"
#include "Pluff/Unsplash/Widgets/UnsplashMenuButton.h"
#include "Pluff/Unsplash/Widgets/UnsplashPhotoGrid.h"
#include "Pluff/Unsplash/Widgets/UnsplashPreviewOverlay.h"
#include "Pluff/Unsplash/Widgets/UnsplashSelectionPopover.h"
#include "Pluff/Unsplash/Widgets/UnsplashWindow.h"

#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Pluff/Unsplash/UnsplashClientTestSupport.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/WindowTests.h"

#include <QBuffer>
#include <QScrollBar>
#include <QDesktopServices>
#include <QHoverEvent>
#include <QTcpServer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pluff {
namespace {

using namespace std::chrono_literals;

// A small JPEG in a colour of its own: a gradient from one hue to the next.
QByteArray jpeg(int seed) {
    QImage image(80, 60, QImage::Format_RGB32);
    // The hue starts at seed * 50 and moves one degree a column, while the brightness climbs from
    // 120 to 238 down the rows. Seed 3 runs from hue 150 to 229. Seed 7 would end at 350 + 79 =
    // 429, and the remainder brings that back to 69, inside the range fromHsv takes.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor::fromHsv((seed * 50 + x) % 360, 140, 120 + y * 2));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// A shown search window wired to a fake service and a fake image host. The window and the loader
// are given plain pointers to other members, so the order of the fields matters: they are
// destroyed in reverse, the window first, then the loader, then the timers, client and servers. A
// new member that the window points to belongs above `window`.
struct WindowRig {
    QApplication& app = test::widgetsApp();
    test::ClientFixture client;
    test::FakeHttpServer images;
    test::ModelFixture models;
    test::ManualTimers timers;
    test::ScratchDir folder;
    int beeps = 0;
    // The answer to a search reads this and the three fields below it when the request arrives, so
    // a test sets them before it searches. `names` is shared out by index modulo its size (with
    // six names p7 gets the second) and must not be empty.
    int photoCount = 6;
    std::vector<std::string> names{"Ada Lovelace", "Grace Hopper", "Katherine Johnson", "Hedy Lamarr", "Mary Jackson",
                                   "Dorothy Vaughan"};
    std::optional<std::string> foreignProfile; // the second photo's profile link, when set
    std::optional<int> unreadablePhoto;         // a photo sent without its thumbnail, when set
    std::unique_ptr<UnsplashThumbnailLoader> thumbnails;
    std::unique_ptr<UnsplashWindow> window;

    WindowRig() {
        // The stored setting and the thumbnail cache are shared by the whole process and outlive a
        // rig. Without this a test would start with the crop choice of the one before, and
        // search() would count thumbnails left by an earlier test.
        UserDefaults::shared().remove(QString::fromLatin1(unsplashCropThumbnailsKey.name));
        unsplashThumbnailCache().clear();
        // The last digit of the path picks the picture, so photos differ in colour: "/photo-p3" is
        // drawn from seed 3, and p11 looks like p1. The query is not looked at, so the renditions
        // of one photo share one picture.
        images.setResponder([](const test::HttpRequest& request) {
            test::HttpResponse response;
            response.contentType = "image/jpeg";
            response.body = jpeg(request.path().back().digitValue());
            return response;
        });
        // A path ending in "/download" is a report that a photo was used and gets a plain yes.
        // Anything else is taken for a search and gets the page built from the rig's fields,
        // whatever text was searched for.
        client.server.setResponder([this](const test::HttpRequest& request) {
            if (request.path().endsWith(QLatin1String("/download"))) return test::jsonResponse(Json{{"ok", true}});
            std::vector<Json> photos;
            const char* colours[] = {"#2C3E50", "#C0392B", "#27AE60", "#8E44AD", "#D35400", "#16A085"};
            for (int i = 0; i < photoCount; ++i) {
                Json photo = test::unsplashPhotoJson(test::numbered("p", i), images.baseURL(), client.server.baseURL(),
                                                     names[std::size_t(i) % names.size()], test::numbered("user", i));
                photo["color"] = colours[i % 6];
                if (i == 1 && foreignProfile) photo["user"]["links"]["html"] = *foreignProfile;
                // An empty optional equals no index, so nothing is erased unless a test sets one.
                if (i == unreadablePhoto) photo["urls"].erase("thumb");
                photo["width"] = i % 2 ? 3000 : 4000;
                photo["height"] = i % 2 ? 4000 : 3000;
                photos.push_back(photo);
            }
            // The total is the number sent and there is one page, so the reply announces nothing
            // more to load.
            return test::jsonResponse(test::unsplashPageJson(photos, photoCount, 1));
        });
        thumbnails = std::make_unique<UnsplashThumbnailLoader>(client.network.get(), QUrl(images.baseURL()));
        // The rig keeps the objects and the window gets their addresses. Downloads are given the
        // same image host as the records' links, since a photo whose full picture lies on another
        // host yields no file.
        UnsplashWindow::Parts parts;
        parts.client = client.client.get();
        parts.thumbnails = thumbnails.get();
        parts.model.timers = &timers;
        parts.model.beep = [this] { ++beeps; };
        parts.model.import.import.model = models.model.get();
        parts.model.import.downloads.imageBase = QUrl(images.baseURL());
        parts.model.import.downloads.folder = folder.path();
        window = std::make_unique<UnsplashWindow>(parts);
        window->show();
        test::runEventsUntil([&] { return window->isVisible(); });
    }

    // Types the text and presses Return as a user would, then waits for the photos and a thumbnail
    // for each, so that later pictures do not depend on timing. It fits replies whose photos can
    // all be read: with one of six left out the cache stays at five and the second wait runs its
    // full five seconds. The results of the waits are not checked here, so a test asserts what it
    // needs.
    void search(const QString& text) {
        window->searchField()->setFocus();
        QTest::keyClicks(window->searchField(), text);
        QTest::keyClick(window->searchField(), Qt::Key_Return);
        // A window that has not begun to search is not searching either, so the wait asks for
        // photos too.
        test::runEventsUntil([&] { return !window->model().isSearching() && !window->model().photos().empty(); });
        test::runEventsUntil([&] { return unsplashThumbnailCache().size() == photoCount; }, 5s);
        test::settleLayout(*window);
    }
    // Submits a search and waits for its outcome, whatever it is.
    void submit(const QString& text) {
        window->searchField()->setFocus();
        QTest::keyClicks(window->searchField(), text);
        QTest::keyClick(window->searchField(), Qt::Key_Return);
        // An error ends the wait as photos do, and thumbnails are not waited for, so this serves
        // refused searches and replies with an unreadable photo.
        test::runEventsUntil([&] {
            return !window->model().isSearching() && (!window->model().photos().empty() || window->model().error());
        });
        test::settleLayout(*window);
    }
    // From now on the image host answers every photo's download with 404; thumbnails still come.
    void refuseDownloads() {
        images.setResponder([](const test::HttpRequest& request) {
            test::HttpResponse response;
            // Of the links in the test records only the full picture's holds "fm=jpg"; the
            // thumbnail's ends in "w=200" and the preview's in "w=1080". The whole target is
            // searched because the path leaves out the query.
            if (request.target.contains("fm=jpg")) {
                response.status = 404;
                return response;
            }
            response.contentType = "image/jpeg";
            response.body = jpeg(1);
            return response;
        });
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to the widget with the focus, or to the window when none has it, so one key can
        // mean different things: Space types in the search field but opens the preview from
        // elsewhere. A test places the focus first.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, modifiers);
    }
};

TEST(UnsplashWindow, StartsEmptyAndNeverShrinksBelowItsMinimum) {
    WindowRig rig;
    EXPECT_EQ(rig.window->emptyLabel()->text(), QStringLiteral("Search Unsplash"));
    EXPECT_EQ(rig.window->addButton()->text(), QStringLiteral("Add Photos"));
    EXPECT_FALSE(rig.window->addButton()->isEnabled());
    test::saveScreenshot(*rig.window, "start");
    // Both sides asked for are below the limits (300 under 640, 200 under 420), so the window's
    // own minimum has to hold.
    rig.window->resize(300, 200);
    EXPECT_GE(rig.window->width(), 640);
    EXPECT_GE(rig.window->height(), 420);
}

// Walks through the keys in one sitting, with each step resting on the state the last one left:
// nothing picked, p1 picked, the preview open, the preview closed, the window closed. Moving a
// step changes what the later ones should expect.
TEST(UnsplashWindow, KeysPickPreviewAndStep) {
    WindowRig rig;
    rig.search("lighthouse");
    ASSERT_EQ(rig.window->model().photos().size(), 6u);
    EXPECT_NE(QApplication::focusWidget(), rig.window->searchField()) << "Return ends editing";

    // Space with nothing hovered or picked does nothing; Return without a preview picks nothing.
    rig.key(Qt::Key_Space);
    EXPECT_FALSE(rig.window->model().previewPhoto());
    rig.key(Qt::Key_Return);
    EXPECT_TRUE(rig.window->model().selection().empty());

    // p1 is picked through the model and nothing is hovered, so Space has to take its photo from
    // the selection.
    rig.window->model().toggleSelection(rig.window->model().photos()[1]);
    rig.key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(rig.window->model().previewPhoto()) << "chords pass through";
    rig.key(Qt::Key_Space);
    ASSERT_TRUE(rig.window->model().previewPhoto());
    EXPECT_EQ(rig.window->model().previewPhoto()->id, "p1");
    // The arrows step from the previewed photo: Right goes from p1 to p2, and Up twice ends at p0.
    rig.key(Qt::Key_Right);
    EXPECT_EQ(rig.window->model().previewPhoto()->id, "p2");
    rig.key(Qt::Key_Up);
    rig.key(Qt::Key_Up);
    EXPECT_EQ(rig.window->model().previewPhoto()->id, "p0");
    rig.key(Qt::Key_Return);
    EXPECT_TRUE(rig.window->model().isSelected(rig.window->model().photos()[0])) << "Return picks in the preview";
    test::saveScreenshot(*rig.window, "preview");

    // Space in the search field types while no preview is open.
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(rig.window->model().previewPhoto()) << "Escape closes the preview first";
    EXPECT_TRUE(rig.window->isVisible());
    rig.window->searchField()->setFocus();
    rig.key(Qt::Key_Space);
    EXPECT_EQ(rig.window->searchField()->text(), QStringLiteral("lighthouse "));
    EXPECT_FALSE(rig.window->model().previewPhoto());
    rig.window->grid()->setFocus();
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(rig.window->isVisible()) << "then the window";
}

TEST(UnsplashWindow, ThreePickedPhotosShowInTheFooter) {
    WindowRig rig;
    rig.search("harbour");
    for (int i : {0, 2, 3}) rig.window->model().toggleSelection(rig.window->model().photos()[std::size_t(i)]);
    EXPECT_EQ(rig.window->addButton()->text(), QStringLiteral("Add 3 Photos"));
    EXPECT_TRUE(rig.window->addButton()->isEnabled());
    EXPECT_EQ(rig.window->countButton()->text(), QStringLiteral("3 Selected"));
    EXPECT_TRUE(rig.window->countButton()->isVisible());
    rig.window->model().setHoveredPhotoID("p4");
    test::saveScreenshot(*rig.window, "three-picked");
    // The footer's buttons are drawn with their titles whole.
    const QImage shown = test::picture(*rig.window);
    // The area is drawn in by 3 on each side so that the button's frame is not taken for text.
    // Font widths are in logical units and the picture in device pixels, hence the ratio: a title
    // 100 wide must leave ink at least 180 wide at a ratio of 2. The missing tenth allows for
    // blank space at the ends of the text.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{rig.window->addButton(), rig.window->countButton()})
        EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, *rig.window, *button).adjusted(3, 3, -3, -3), 40).width(),
                  0.9 * button->fontMetrics().horizontalAdvance(button->text()) * shown.devicePixelRatio())
            << button->text().toStdString();
}

TEST(UnsplashWindow, CropThumbnailsFirstTurnsOff) {
    WindowRig rig;
    // The rig removed the stored choice, so the window is on its default, which is to crop. The
    // first trigger must therefore store false; a toggle that took the missing value for off would
    // store true and change nothing.
    EXPECT_TRUE(rig.window->cropsThumbnails());
    QAction* crop = nullptr;
    for (QAction* action : rig.window->orientationButton()->menu()->actions())
        if (action->objectName() == QLatin1String("UnsplashCropThumbnails")) crop = action;
    ASSERT_NE(crop, nullptr);
    EXPECT_TRUE(crop->isChecked());
    crop->trigger();
    EXPECT_EQ(UserDefaults::shared().truthValue(QString::fromLatin1(unsplashCropThumbnailsKey.name)), false);
    EXPECT_FALSE(crop->isChecked());
    crop->trigger();
    EXPECT_EQ(UserDefaults::shared().truthValue(QString::fromLatin1(unsplashCropThumbnailsKey.name)), true);
}

TEST(UnsplashWindow, ClosingDuringAnAddCancelsItAndStaysOpen) {
    WindowRig rig;
    rig.search("forest");
    // An empty answer keeps the request open without a reply, so the downloads cannot finish by
    // themselves. It is set after the search because the thumbnails come from the same server.
    rig.images.setResponder([](const test::HttpRequest&) { return std::nullopt; });
    rig.window->model().toggleSelection(rig.window->model().photos()[0]);
    rig.window->model().toggleSelection(rig.window->model().photos()[1]);
    rig.window->addButton()->click();
    ASSERT_TRUE(rig.window->model().isDownloading());
    EXPECT_EQ(rig.window->statusLabel()->text(), QStringLiteral("Downloading 2 Photos…"));
    test::settleLayout(*rig.window);
    // regression: the text wrapped into a cramped column of short lines.
    QLabel* status = rig.window->statusLabel();
    EXPECT_TRUE(test::fitsWhole(status->fontMetrics(), status->text(), status->width()));
    EXPECT_LT(status->height(), 2 * status->fontMetrics().lineSpacing()) << "one line";
    EXPECT_TRUE(rig.window->footer()->spinner()->isVisible());
    // While an add runs, the entries of the three option menus are disabled. Separators are passed
    // over, since they are no choices.
    for (QToolButton* button : {rig.window->orientationButton(), rig.window->sortButton(), rig.window->colorButton()})
        for (QAction* action : button->menu()->actions())
            if (!action->isSeparator()) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    test::saveScreenshot(*rig.window, "downloading");

    rig.window->close();
    EXPECT_TRUE(rig.window->isVisible()) << "the first close stops the add";
    // The cancelled add ends through the event loop, so the test waits for it. Cancelling is not a
    // failure: no error is left, and both photos stay picked for another try.
    ASSERT_TRUE(test::runEventsUntil([&] { return !rig.window->model().isDownloading(); }));
    EXPECT_FALSE(rig.window->model().error());
    EXPECT_EQ(rig.window->model().selection().size(), 2u);
    rig.window->close();
    EXPECT_FALSE(rig.window->isVisible());
}

TEST(UnsplashWindow, ThumbnailsComeFromTheCacheAndFailuresLeaveNoEntry) {
    WindowRig rig;
    rig.search("cliffs");
    const std::size_t fetched = rig.images.requests().size();
    EXPECT_EQ(fetched, 6u);
    // This second loader has fetched nothing itself, so a picture it returns at once must come
    // from the cache that loaders share. The unchanged request count confirms it.
    UnsplashThumbnailLoader again(rig.client.network.get(), QUrl(rig.images.baseURL()));
    EXPECT_NE(again.image(rig.window->model().photos()[0]), nullptr) << "a cached photo shows at once";
    EXPECT_EQ(rig.images.requests().size(), fetched);

    unsplashThumbnailCache().clear();
    // The two photos fail in different ways: p0 gets status 500, and p1 gets status 200 with a
    // body that is no picture. An entry kept for either would stand in the way of a later fetch.
    rig.images.setResponder([](const test::HttpRequest& request) {
        test::HttpResponse response;
        response.status = request.path().endsWith(QLatin1String("p0")) ? 500 : 200;
        response.body = "<html>not an image</html>";
        return response;
    });
    for (int i : {0, 1}) again.image(rig.window->model().photos()[std::size_t(i)]);
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.images.requests().size() >= fetched + 2; }));
    // The server sees a request before the loader has handled its reply. When nothing is to be
    // stored there is no change to wait for, so the replies get some time to arrive before the
    // cache is looked at.
    test::runEventsFor(100ms);
    EXPECT_EQ(unsplashThumbnailCache().size(), 0);

    // Many photos keep the cache under its limit.
    for (int i = 0; i < 500; ++i)
        unsplashThumbnailCache().insert(QString::number(i), new UnsplashThumbnail{QImage(200, 150, QImage::Format_RGB32), {}},
                                        200 * 150 * 4 / 1024);
    // An entry costs 200 * 150 * 4 / 1024 = 117 KiB, so 500 of them come to 58,500 KiB, and the
    // check has meaning while the limit is below that. The cache owns the thumbnails handed to it
    // and deletes those it drops.
    EXPECT_LE(unsplashThumbnailCache().totalCost(), unsplashThumbnailCacheLimitKiB);
    unsplashThumbnailCache().clear();
}

TEST(UnsplashDragOut, FilesAreWrittenOnlyWhenAskedForOnceEachAndReported) {
    WindowRig rig;
    rig.search("boats");
    std::vector<UnsplashPhoto> photos(rig.window->model().photos().begin(), rig.window->model().photos().begin() + 3);
    UnsplashPhoto foreign = rig.window->model().photos()[3];
    // The fourth photo's full picture is moved to another host. It is still carried in the dragged
    // records but yields no file.
    foreign.urls.full = QUrl(QStringLiteral("https://elsewhere.example.com/photo.jpg"));
    photos.push_back(foreign);
    UnsplashDownloadOptions options;
    options.imageBase = QUrl(rig.images.baseURL());
    UnsplashDragMimeData data(photos, *rig.client.client, options);
    EXPECT_TRUE(data.hasFormat(QString::fromLatin1(stockPhotoMimeType)));
    EXPECT_TRUE(data.hasFormat(QStringLiteral("text/uri-list")));

    // Our own type: the records, read back as they were.
    const auto carried = stockPhotos(data);
    ASSERT_EQ(carried.size(), 4u);
    for (std::size_t i = 0; i < carried.size(); ++i)
        EXPECT_EQ(decodeUnsplashPhoto(carried[i].json.toStdString()), photos[i]);
    EXPECT_EQ(data.downloadsStarted(), 0) << "reading our type writes nothing";

    const std::size_t before = rig.images.requests().size();
    // The files are looked at straight after this call, so urls() has to see the downloads through
    // before it returns.
    const QList<QUrl> files = data.urls();
    ASSERT_EQ(files.size(), 3) << "the photo off the image host is left out";
    EXPECT_EQ(rig.images.requests().size(), before + 3);
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path file = files[i].toLocalFile().toStdString();
        EXPECT_EQ(file.filename().string(), unsplashFileName(photos[std::size_t(i)]));
        EXPECT_TRUE(std::filesystem::exists(file));
        struct stat info {};
        // The folder checked is two levels above the file. The mask 0077 covers the rights of the
        // group and of others: a mode of 0700 leaves 0, while 0755 would leave 055 and fail.
        ASSERT_EQ(::stat(file.parent_path().parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u) << "a private folder";
    }
    // The reports go to the service, not the image host, and may arrive after urls() has returned,
    // so they are waited for.
    ASSERT_TRUE(test::runEventsUntil([&] {
        return std::count_if(rig.client.server.requests().begin(), rig.client.server.requests().end(),
                             [](const test::HttpRequest& r) { return r.path().endsWith(QLatin1String("/download")); }) == 3;
    })) << "each file written is reported";
    data.urls();
    // The count is of rounds, not of files: three files came from one round, and the second call
    // starts no other.
    EXPECT_EQ(data.downloadsStarted(), 1);
    EXPECT_EQ(rig.images.requests().size(), before + 3) << "asked again, nothing is fetched again";
}

TEST(UnsplashDragOut, TheDragImageFollowsThePhotosShape) {
    WindowRig rig;
    UnsplashPhoto photo;
    photo.id = "not-cached";
    photo.width = 2000;
    photo.height = 3000;
    // Here the longer side comes to 96 units, so 2000 by 3000 becomes 64 by 96, and a device ratio
    // of 2 makes that 128 by 192 pixels. No thumbnail is cached under this id, so the shape has to
    // come from the record's width and height.
    const QPixmap image = unsplashDragImage(photo, 2, Qt::gray);
    EXPECT_EQ(image.size(), QSize(128, 192));
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(64, 96));
}

TEST(UnsplashWindow, TheSelectionListRemovesPhotosAndDeselectsAllUndoably) {
    WindowRig rig;
    rig.search("dunes");
    // The selection keeps the order of picking, so the second cell is p1, and once it is gone p2
    // stands at index 1. Were the photos in the order of the results, the second cell would be p2
    // and its removal would leave p4 there.
    for (int i : {4, 1, 2}) rig.window->model().toggleSelection(rig.window->model().photos()[std::size_t(i)]);
    rig.window->countButton()->click();
    UnsplashSelectionPopover* popover = rig.window->selectionPopover();
    ASSERT_TRUE(test::runEventsUntil([&] { return popover->isVisible(); }));
    ASSERT_EQ(popover->cells().size(), 3u);
    auto* remove = popover->cells()[1]->findChild<QToolButton*>(QStringLiteral("pluff-unsplash-selection-remove"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.window->model().selection().size() == 2; }));
    EXPECT_EQ(rig.window->model().selection()[1].id, "p2") << "the second picked photo went";
    ASSERT_TRUE(test::runEventsUntil([&] { return popover->cells().size() == 2; }));
    popover->findChild<QPushButton*>(QStringLiteral("pluff-unsplash-deselect-all"))->click();
    EXPECT_TRUE(rig.window->model().selection().empty());
    // Deselect All is one step in the history: a single undo brings back both photos that were
    // still picked, but not the one removed earlier.
    rig.window->history().undo();
    EXPECT_EQ(rig.window->model().selection().size(), 2u);
    popover->hide();
}

TEST(UnsplashWindow, ThePreviewsButtonPicksThePhoto) {
    WindowRig rig;
    rig.search("glacier");
    rig.window->model().setHoveredPhotoID("p3");
    ASSERT_TRUE(rig.window->model().togglePreview());
    UnsplashPreviewOverlay* overlay = rig.window->preview();
    ASSERT_TRUE(overlay->isVisible());
    // Counts requests for the larger rendition by the end of their target, which tells them from
    // the thumbnails' "w=200". It is called again once the picture has come, so a second fetch by
    // then would show.
    auto regular = [&] {
        return std::count_if(rig.images.requests().begin(), rig.images.requests().end(),
                             [](const test::HttpRequest& r) { return r.target.endsWith("w=1080"); });
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return regular() == 1; })) << "the larger rendition is fetched";
    ASSERT_TRUE(test::runEventsUntil([&] { return overlay->hasLargerPicture(); }));
    EXPECT_EQ(regular(), 1) << "once";
    // The button sits at the right end of the caption bar.
    const UnsplashPhoto& photo = *rig.window->model().previewPhoto();
    const QRect hud = overlay->hudFrame().toRect();
    EXPECT_EQ(overlay->hud()->geometry(), hud);
    // The button's corner is mapped to the overlay because the frame it is compared with is in the
    // overlay's coordinates. Its right edge lies about 16 units inside that frame, and its top
    // within the lowest 48.
    const QRect button(overlay->selectButton()->mapTo(overlay, QPoint(0, 0)), overlay->selectButton()->size());
    EXPECT_NEAR(button.right(), hud.right() - 16, 6);
    EXPECT_GT(button.top(), hud.bottom() - 48);
    EXPECT_EQ(overlay->selectButton()->accessibleName(), QStringLiteral("Select"));
    // The accessible name says what the next click will do, so it has to change with the pick.
    QTest::mouseClick(overlay->selectButton(), Qt::LeftButton);
    EXPECT_TRUE(rig.window->model().isSelected(photo));
    EXPECT_EQ(overlay->selectButton()->accessibleName(), QStringLiteral("Remove from Selection"));
    QTest::mouseClick(overlay->hud(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(rig.window->model().previewPhoto()) << "a click on the picture keeps it open";
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(rig.window->model().previewPhoto()) << "a click beside it closes it";
}

// A search leaves the focus outside the field, so these shortcuts reach the window's commands.
// Ctrl+A picks six photos, Ctrl+Alt+A clears them, undo brings the six back and redo clears them
// again.
TEST(UnsplashWindow, SelectAllDeselectAllAndUndoAreTheWindowsCommands) {
    WindowRig rig;
    rig.search("meadow");
    rig.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(rig.window->model().selection().size(), 6u);
    rig.key(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(rig.window->model().selection().empty());
    rig.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rig.window->model().selection().size(), 6u) << "Deselect All undone";
    rig.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(rig.window->model().selection().empty());
    // Redo left no photo picked, so a Select All that reached the photos from the field would show
    // here as six.
    rig.window->searchField()->setFocus();
    rig.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(rig.window->model().selection().empty()) << "in the field Select All selects its text";
    EXPECT_EQ(rig.window->searchField()->selectedText(), QStringLiteral("meadow"));
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

using namespace std::chrono_literals;

// Whether the label shows its whole text: as tall as its lines need, and drawn down to its last
// line without running into its bottom edge.
void expectWholeText(const QImage& shown, QWidget& window, QLabel& label) {
    const QFontMetrics metrics = label.fontMetrics();
    // The text is laid out at the label's own width in a space far taller than it can fill, so the
    // result is the height the wrapped text needs, whatever height the label has.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label.width(), 100000), Qt::TextWordWrap | label.alignment(), label.text());
    EXPECT_GE(label.height(), needed.height()) << label.text().toStdString();
    // The needed height is turned back into a number of lines, rounded because it need not be an
    // exact multiple: 33 over a spacing of 17 gives 2.
    const int lines = std::max(1, int(std::lround(double(needed.height()) / metrics.lineSpacing())));
    const QRect area = test::areaOf(shown, window, label);
    const QRect ink = test::inkBounds(shown, area, 40);
    ASSERT_FALSE(ink.isEmpty()) << label.text().toStdString();
    const qreal ratio = shown.devicePixelRatio();
    // The ink must span the steps between the lines plus part of one line's height. With two
    // lines, a spacing of 17 and an ascent of 13 that is 17 + 7.8 = 24.8 units, more than a single
    // line would fill.
    EXPECT_GE(ink.height(), ((lines - 1) * metrics.lineSpacing() + 0.6 * metrics.ascent()) * ratio)
        << "every line is drawn: " << label.text().toStdString();
    EXPECT_LT(ink.bottom(), area.bottom()) << "the last line is not cut: " << label.text().toStdString();
}

// The bounds of the near-white pixels in `area`: white text on a dark ground.
QRect lightBounds(const QImage& shown, const QRect& area) {
    // The area is cut to the picture first, so one that sticks out reads no pixel outside it. The
    // result starts empty and stays so when no pixel is light enough, which callers check before
    // they use its edges.
    QRect bounds;
    for (int y = std::max(0, area.top()); y <= std::min(shown.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(shown.width() - 1, area.right()); ++x)
            if (shown.pixelColor(x, y).lightness() > 220) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// One way for a search to fail and the text the window must show for it. With `refused` set,
// `status` is not used. `name` becomes part of the test's name, where GoogleTest takes letters,
// digits and underscores.
struct ErrorStateCase {
    const char* name;
    bool refused; // the service's address refuses connections
    int status;   // else its answer
    const char* text;
};

class UnsplashErrorState : public ::testing::TestWithParam<ErrorStateCase> {};

// regression: the explanation kept the height of its first text, so a two-line error was cut in half.
TEST_P(UnsplashErrorState, ShowsItsWholeTextUnderItsSymbol) {
    WindowRig rig;
    if (GetParam().refused) {
        // Port 0 asks the system for a free port. The server closes at the end of this block, so
        // nothing listens there when the search is sent and the connection is refused. The port is
        // read while the server still listens, because a closed one reports 0.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        rig.client.apiBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    } else {
        rig.client.server.setResponder([](const test::HttpRequest&) {
            test::HttpResponse response;
            response.status = GetParam().status;
            return response;
        });
    }
    // search() would wait for photos, which these replies do not bring.
    rig.submit(QStringLiteral("lighthouse"));
    ASSERT_TRUE(rig.window->model().error());
    QLabel* label = rig.window->emptyLabel();
    EXPECT_EQ(label->text(), QString::fromUtf8(GetParam().text));
    test::saveScreenshot(*rig.window, std::string("error-") + GetParam().name);
    const QImage shown = test::picture(*rig.window);
    expectWholeText(shown, *rig.window, *label);
    const QRect symbol = test::inkBounds(shown, test::areaOf(shown, *rig.window, *rig.window->emptySymbol()), 20);
    EXPECT_FALSE(symbol.isEmpty()) << "the symbol shows";
    EXPECT_LT(symbol.bottom(), test::areaOf(shown, *rig.window, *label).top()) << "above the text";
}

// Three causes must give three texts: no connection, too many requests (429) and another refusal
// (401). The last argument names each test after its case, as in
// "ShowsItsWholeTextUnderItsSymbol/busy".
INSTANTIATE_TEST_SUITE_P(
    Unsplash, UnsplashErrorState,
    ::testing::Values(ErrorStateCase{"offline", true, 0, "Couldn’t reach Unsplash. Check your internet connection."},
                      ErrorStateCase{"busy", false, 429, "Unsplash is busy. Try again in a few minutes."},
                      ErrorStateCase{"unavailable", false, 401, "Unsplash isn’t available right now."}),
    [](const auto& info) { return std::string(info.param.name); });

// regression: a failed add said to check the connection, whatever the service had answered.
TEST(UnsplashWindow, AFailedAddNamesThePhotoInTheFooterWhole) {
    WindowRig rig;
    rig.search("harbour");
    rig.refuseDownloads();
    rig.window->model().toggleSelection(rig.window->model().photos()[0]);
    rig.window->model().toggleSelection(rig.window->model().photos()[1]);
    rig.window->addButton()->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return !rig.window->model().isDownloading(); }));
    QLabel* status = rig.window->statusLabel();
    // The text speaks of the service and not of the connection, since a 404 is an answer. The
    // names are those of p0 and p1, the two photos picked.
    EXPECT_EQ(status->text(), QStringLiteral("Unsplash isn’t available right now. Couldn’t add 2 photos by Ada Lovelace and Grace Hopper."));
    test::settleLayout(*rig.window);
    test::saveScreenshot(*rig.window, "add-failed");
    const QImage shown = test::picture(*rig.window);
    ASSERT_TRUE(status->isVisible());
    expectWholeText(shown, *rig.window, *status);
    // Both areas come from one picture, so their edges compare directly: the pill, widened by this
    // long text, may neither run under the add button nor start left of the window.
    const QRect pill = test::areaOf(shown, *rig.window, *rig.window->footer()->pill());
    const QRect add = test::areaOf(shown, *rig.window, *rig.window->addButton());
    EXPECT_LE(pill.right(), add.left()) << "the pill stands before the add button";
    EXPECT_GE(pill.left(), 0);
    EXPECT_FALSE(status->text().contains(QStringLiteral("internet connection")));
}

// regression: one photo of the reply that could not be read emptied the whole search.
TEST(UnsplashWindow, AnUnreadablePhotoIsLeftOutAndTheOthersShow) {
    WindowRig rig;
    // p2 arrives without its thumbnail link, and a record without one cannot be read. The sixth
    // thumbnail will not come, so the test uses submit() and waits for five itself.
    rig.unreadablePhoto = 2;
    rig.submit("harbour");
    ASSERT_FALSE(rig.window->model().error());
    ASSERT_EQ(rig.window->model().photos().size(), 5u);
    EXPECT_EQ(rig.window->grid()->model()->rowCount(), 5);
    EXPECT_TRUE(rig.window->grid()->isVisible());
    EXPECT_FALSE(rig.window->emptyLabel()->isVisible());
    for (const auto& photo : rig.window->model().photos()) EXPECT_NE(photo.id, test::numbered("p", 2));
    ASSERT_TRUE(test::runEventsUntil([&] { return unsplashThumbnailCache().size() == 5; }));
    test::settleLayout(*rig.window);
    test::saveScreenshot(*rig.window, "one-photo-unreadable");
}

// regression: the footer went on saying which photos could not be added after others were picked.
TEST(UnsplashWindow, AFailedAddsTextGoesWithTheNextPick) {
    WindowRig rig;
    rig.search("harbour");
    rig.refuseDownloads();
    QListView* grid = rig.window->grid();
    // Clicks the tile itself, so the pick goes the way a user's does. visualRect is in the
    // viewport's coordinates, so the click is sent to the viewport and not to the grid.
    const auto pick = [&](int row) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 0)).center());
    };
    pick(0);
    rig.window->addButton()->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return !rig.window->model().isDownloading(); }));
    QLabel* status = rig.window->statusLabel();
    test::settleLayout(*rig.window);
    ASSERT_TRUE(status->isVisible());
    // p0 is still picked after its add failed, so this click makes two. The pick alone has to
    // clear the old message, as no new add is started.
    pick(2);
    test::settleLayout(*rig.window);
    test::saveScreenshot(*rig.window, "add-failed-then-picked");
    EXPECT_FALSE(status->isVisible()) << status->text().toStdString();
    EXPECT_EQ(rig.window->model().selection().size(), 2u);
}

// regression: the grid took the keyboard's focus and its arrows without showing which photo had it.
TEST(UnsplashWindow, ThePhotoTheKeyboardIsOnWearsARing) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Each palette gets a rig of its own, so focus and the current photo do not carry over
        // from the first run to the second.
        WindowRig rig;
        rig.window->setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        rig.search("harbour");
        auto* grid = qobject_cast<UnsplashPhotoGrid*>(rig.window->grid());
        ASSERT_TRUE(grid);
        grid->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::runEventsUntil([&] { return grid->hasFocus(); }));
        // The ring is measured on row 1 and not on the first tile, so it has to follow the key and
        // not just the focus.
        QTest::keyClick(grid, Qt::Key_Right);
        ASSERT_EQ(grid->currentIndex().row(), 1);
        const QColor accent = grid->palette().color(QPalette::Highlight);
        // The share of the columns of the gap just above a photo that cross a line in the accent colour.
        const auto ringAbove = [&](const QImage& shown, int row) {
            // The strip is 5 units high and starts 6 above the photo, with 20 taken off at either
            // end to keep clear of the corners. For a photo at x 20, y 30 and 240 wide it spans x
            // 40 to 240 and y 24 to 29.
            const QRectF frame = grid->photoFrame(row);
            const QRect gap = test::areaOf(shown, *rig.window, *grid->viewport(),
                                           QRectF(frame.left() + 20, frame.top() - 6, frame.width() - 40, 5));
            // Columns are counted, not pixels: a line along the whole strip crosses them all and
            // gives about 1 however thin it is, while a stray mark gives about 0.
            int crossed = 0;
            for (int x = gap.left(); x <= gap.right(); ++x)
                if (test::shareNear(shown, QRect(x, gap.top(), 1, gap.height()), accent, 40) > 0) ++crossed;
            return double(crossed) / std::max(1, gap.width());
        };
        test::settleLayout(*rig.window);
        test::saveScreenshot(*rig.window, std::string("grid-keyboard-focus-") + (dark ? "dark" : "light"));
        const QImage focused = test::picture(*rig.window);
        EXPECT_GT(ringAbove(focused, 1), 0.5) << "the keyboard's photo";
        EXPECT_LT(ringAbove(focused, 0), 0.05) << "another photo";
        // The focus moves but the current photo does not, so this tells a ring drawn for the focus
        // from one drawn for the current photo.
        rig.window->searchField()->setFocus();
        ASSERT_TRUE(test::runEventsUntil([&] { return !grid->hasFocus(); }));
        EXPECT_LT(ringAbove(test::picture(*rig.window), 1), 0.05) << "no ring once the focus is elsewhere";
    }
}

struct GridWidthCase {
    const char* name;
    int width;
    int columns;
};

class UnsplashGridWidth : public ::testing::TestWithParam<GridWidthCase> {};

// regression: three fixed columns stood flush left with an empty band on the right.
TEST_P(UnsplashGridWidth, FillsTheWindowWithCentredColumns) {
    WindowRig rig;
    // Twelve photos fill the first row at both widths, so there is a tile in the last column to
    // measure.
    rig.photoCount = 12;
    rig.window->resize(GetParam().width, 760);
    rig.search("harbour");
    ASSERT_EQ(rig.window->model().photos().size(), 12u);
    UnsplashPhotoGrid* grid = rig.window->photoGrid();
    EXPECT_EQ(grid->columns().count, GetParam().columns);
    // Cells may grow but not fall below 220. In a window 800 wide the bands of 20 on either side
    // leave 760, room for three such cells (660) but not for four (880).
    EXPECT_GE(grid->columns().cellWidth, 220);
    test::saveScreenshot(*rig.window, std::string("grid-") + GetParam().name);
    const QImage shown = test::picture(*rig.window);
    const qreal ratio = shown.devicePixelRatio();
    const QRect area = test::areaOf(shown, *rig.window, *grid);
    const QRect first = test::areaOf(shown, *rig.window, *grid->viewport(), grid->photoFrame(0));
    const QRect last = test::areaOf(shown, *rig.window, *grid->viewport(), grid->photoFrame(GetParam().columns - 1));
    EXPECT_EQ(first.top(), last.top()) << "one row";
    // The bands on either side, up to the window's edge or the scroll bar.
    const int edge = grid->verticalScrollBar()->isVisible()
                         ? test::areaOf(shown, *rig.window, *grid->verticalScrollBar()).left()
                         : area.right() + 1;
    const int left = first.left() - area.left();
    // `edge` is the first column past the band, while right() gives the last column inside a
    // rectangle, hence the 1. With an edge at 800 and a last tile ending at column 779 the band is
    // 800 - 780 = 20.
    const int right = edge - (last.right() + 1);
    EXPECT_NEAR(left, 20 * ratio, 2 * ratio);
    EXPECT_NEAR(right, left, 2 * ratio) << "centred";
    // Each tile shows its photo; the bands beside the grid show the window.
    const QColor ground = shown.pixelColor(edge - int(4 * ratio), first.center().y());
    for (int column = 0; column < GetParam().columns; ++column) {
        const QRect tile = test::areaOf(shown, *rig.window, *grid->viewport(), grid->photoFrame(column));
        // The average is taken over the upper middle of the tile: for one of 240 by 180, columns
        // 60 to 180 and rows 45 to 90.
        EXPECT_FALSE(test::nearColor(test::meanColor(shown, tile.adjusted(tile.width() / 4, tile.height() / 4, -tile.width() / 4,
                                                                           -tile.height() / 2)),
                                     ground, 12))
            << "column " << column;
    }
    // The strip leaves 3 units free at both ends of the band, so of a band of 20 it covers 14.
    EXPECT_GT(test::shareNear(shown, QRect(last.right() + int(3 * ratio), first.top(), right - int(6 * ratio), first.height()), ground, 6),
              0.95)
        << "nothing beside the last column";
}

INSTANTIATE_TEST_SUITE_P(Unsplash, UnsplashGridWidth,
                         ::testing::Values(GridWidthCase{"800", 800, 3}, GridWidthCase{"1400", 1400, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// regression: nothing showed that the larger picture was loading, and a failed load said nothing.
TEST(UnsplashWindow, ThePreviewShowsItIsLoadingThenThatItFailed) {
    WindowRig rig;
    rig.search("glacier");
    // The return type is spelled out because the two answers have different types. The larger
    // picture's request is held open, which keeps the preview loading until releaseHeld() answers
    // it; other requests get a reply with no picture.
    rig.images.setResponder([](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.target.endsWith("w=1080")) return std::nullopt;
        return test::HttpResponse{};
    });
    rig.window->model().setHoveredPhotoID("p2");
    ASSERT_TRUE(rig.window->model().togglePreview());
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.images.heldCount() == 1; }));
    UnsplashPreviewOverlay* preview = rig.window->preview();
    test::settleLayout(*rig.window);
    EXPECT_TRUE(preview->spinner()->isVisible());
    EXPECT_FALSE(preview->failureLabel()->isVisible());
    test::saveScreenshot(*rig.window, "preview-loading");
    QImage shown = test::picture(*rig.window);
    QWidget* picture = preview->spinner()->parentWidget();
    const QRect area = test::areaOf(shown, *rig.window, *picture);
    const QRect spinner = test::areaOf(shown, *rig.window, *preview->spinner());
    EXPECT_NEAR(spinner.center().x(), area.center().x(), 3 * shown.devicePixelRatio()) << "the spinner stands in the middle";
    EXPECT_NEAR(spinner.center().y(), area.center().y(), 3 * shown.devicePixelRatio());
    EXPECT_GT(test::shareOf(shown, spinner, [](QColor c) { return c.lightness() > 200; }), 0.05) << "its white ticks show";
    // The thumbnail stands in (softened): the same part of the picture shows the same colours.
    const UnsplashThumbnail* thumbnail = unsplashThumbnailCache().object(QStringLiteral("p2"));
    ASSERT_NE(thumbnail, nullptr);
    // Both rectangles cover the same part of the picture, from a tenth to four tenths of its width
    // and height, away from the spinner in the middle. On a thumbnail of 80 by 60 that is 24 by 18
    // pixels from (8, 6). The tolerance of 30 allows for the softening.
    const QRect corner = area.adjusted(area.width() / 10, area.height() / 10, -area.width() * 6 / 10, -area.height() * 6 / 10);
    const QSize thumb = thumbnail->image.size();
    const QColor expected = test::meanColor(
        thumbnail->image, QRect(thumb.width() / 10, thumb.height() / 10, thumb.width() * 3 / 10, thumb.height() * 3 / 10));
    EXPECT_TRUE(test::nearColor(test::meanColor(shown, corner), expected, 30))
        << test::meanColor(shown, corner).name().toStdString() << " against " << expected.name().toStdString();

    test::HttpResponse failed;
    failed.status = 500;
    // The held request is answered with a 500, and the spinner must give way to the text.
    rig.images.releaseHeld(failed);
    ASSERT_TRUE(test::runEventsUntil([&] { return preview->failureLabel()->isVisible(); }));
    EXPECT_FALSE(preview->spinner()->isVisible());
    EXPECT_EQ(preview->failureLabel()->text(), QStringLiteral("The larger picture couldn’t be loaded."));
    test::settleLayout(*rig.window);
    test::saveScreenshot(*rig.window, "preview-failed");
    shown = test::picture(*rig.window);
    // White text on its dark ground, whole: one line of its full height, not cut at the bottom.
    QLabel* failure = preview->failureLabel();
    const QRect box = test::areaOf(shown, *rig.window, *failure);
    const QRect text = lightBounds(shown, box);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.height(), 0.6 * failure->fontMetrics().ascent() * shown.devicePixelRatio());
    EXPECT_LT(text.bottom(), box.bottom() - 1);
    EXPECT_GT(text.top(), box.top() + 1);
    EXPECT_TRUE(test::fitsWhole(failure->fontMetrics(), failure->text(), failure->width()));
}

// regression: the list pushed names far to the right, cut them off, and stood outside its window.
TEST(UnsplashWindow, TheSelectionPopoverStaysInItsWindowAndShowsNamesAsText) {
    WindowRig rig;
    // The first name holds a tag and an ampersand, which a widget that reads markup or shortcut
    // marks would swallow. It must appear letter for letter.
    rig.names = {"Chloé <b>Bold</b> & Sons Photography", "Grace Hopper", "Katherine Johnson", "Hedy Lamarr", "Mary Jackson",
                 "Dorothy Vaughan"};
    rig.search("harbour");
    for (int i : {0, 1, 2, 3, 4}) rig.window->model().toggleSelection(rig.window->model().photos()[std::size_t(i)]);
    rig.window->countButton()->click();
    UnsplashSelectionPopover* popover = rig.window->selectionPopover();
    ASSERT_TRUE(test::runEventsUntil([&] { return popover->isVisible(); }));
    test::settleLayout(*popover);
    EXPECT_TRUE(rig.window->frameGeometry().contains(popover->geometry()))
        << "inside its window: " << popover->geometry().x() << "," << popover->geometry().y() << " "
        << popover->geometry().width() << "×" << popover->geometry().height() << " in " << rig.window->frameGeometry().x() << ","
        << rig.window->frameGeometry().y() << " " << rig.window->frameGeometry().width() << "×"
        << rig.window->frameGeometry().height();
    // Four cells of at least 72 units take 288 of the 340, which leaves up to 52 for gaps and
    // margins. The fifth photo has to start a second row.
    EXPECT_EQ(popover->width(), 340);
    const auto& cells = popover->cells();
    ASSERT_EQ(cells.size(), 5u);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(cells[i]->y(), cells[0]->y()) << "four to a row";
    EXPECT_GT(cells[4]->y(), cells[0]->y());
    EXPECT_GE(cells[0]->width(), 72);
    // Qt shows a tooltip that looks like markup as rich text, so the check is on what is shown and
    // not on the raw string.
    EXPECT_EQ(test::toolTipShows(cells[0]->toolTip()), QStringLiteral("Chloé <b>Bold</b> & Sons Photography"));

    // The test moves no pointer, so the cell is sent a hover that comes from a point outside it to
    // one inside, and the picture shows it as hovered.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(10, 10), QPointF(10, 10), QPointF(-1, -1));
    QApplication::sendEvent(cells[0], &enter);
    test::saveScreenshot(*popover, "selection-popover");
    const QImage shown = test::picture(*popover);
    const qreal ratio = shown.devicePixelRatio();
    const QRect cell = test::areaOf(shown, *popover, *cells[0]);
    // The badge: white text on a dark ground at the cell's bottom left, within the cell.
    const QRect band(cell.left(), cell.bottom() - int(20 * ratio), cell.width(), int(20 * ratio));
    const QRect light = lightBounds(shown, band);
    ASSERT_FALSE(light.isEmpty()) << "the name shows";
    EXPECT_LT(light.left() - cell.left(), 12 * ratio) << "at the left";
    EXPECT_LE(light.right(), cell.right()) << "within the cell";
    EXPECT_GT(light.width(), cell.width() / 2) << "as much of the name as fits";
    popover->hide();
}

// Collects links that would otherwise open in a browser. It is a QObject with a slot because
// QDesktopServices calls its handler by the method's name, and a Q_OBJECT class in a source file
// needs the .moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// Clicks the middle of the credit's piece with that text in the grid's row.
void clickCreditPiece(UnsplashPhotoGrid& grid, int row, const QString& text) {
    // The checks need a function that returns nothing, and on failure they leave only this helper.
    // The test then goes on, and its counts of opened links and picks show the miss.
    const auto line = grid.creditLine(row);
    ASSERT_TRUE(line);
    for (const auto& piece : line->pieces)
        if (piece.text == text) return QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, piece.bounds.center().toPoint());
    FAIL() << "no piece " << text.toStdString();
}

// regression: the credits of tiles and of the preview were painted as plain text.
TEST(UnsplashWindow, CreditsLinkToThePhotographerAndTheService) {
    UrlCatcher catcher;
    // The handler serves the whole process, so https links from the tiles and from the preview
    // both reach the catcher, which is declared before the rig and outlives it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    WindowRig rig;
    rig.foreignProfile = "https://elsewhere.example/@mallory";
    rig.search("harbour");
    UnsplashPhotoGrid* grid = rig.window->photoGrid();
    rig.window->model().setHoveredPhotoID("p0");
    clickCreditPiece(*grid, 0, QStringLiteral("Ada Lovelace"));
    clickCreditPiece(*grid, 0, QStringLiteral("Unsplash"));
    ASSERT_EQ(catcher.opened.size(), 2u);
    // The profile link comes from the record's username, "user0" for p0, with the referral query
    // added. The service's own link carries the same query.
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("https://unsplash.com/@user0?utm_source=pluff&utm_medium=referral")));
    EXPECT_EQ(catcher.opened[1], QUrl(QStringLiteral("https://unsplash.com/?utm_source=pluff&utm_medium=referral")));
    EXPECT_TRUE(rig.window->model().selection().empty()) << "a link is no pick";

    // A profile off the service's web site is text: a click there picks the photo.
    rig.window->model().setHoveredPhotoID("p1");
    clickCreditPiece(*grid, 1, QStringLiteral("Grace Hopper"));
    EXPECT_EQ(catcher.opened.size(), 2u);
    EXPECT_EQ(rig.window->model().selection().size(), 1u);
    test::saveScreenshot(*rig.window, "credits");

    // The preview's credit.
    rig.window->model().setHoveredPhotoID("p0");
    ASSERT_TRUE(rig.window->model().togglePreview());
    test::settleLayout(*rig.window);
    QLabel* credit = rig.window->preview()->creditLabel();
    // The label's text starts with "Photo by ", so the width of those words plus 10 units lands
    // inside the name that follows.
    const int nameX = credit->fontMetrics().horizontalAdvance(QStringLiteral("Photo by ")) + 10;
    QTest::mouseClick(credit, Qt::LeftButton, {}, QPoint(nameX, credit->height() / 2));
    ASSERT_EQ(catcher.opened.size(), 3u);
    EXPECT_EQ(catcher.opened[2], catcher.opened[0]);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// regression: the menus' arrows were underscore-sized marks on the baseline, the colour one apart.
// The option menus show their picture alone, centred, with no label and no menu indicator; the
// label is the tooltip and the accessible name.
TEST(UnsplashWindow, ToolbarMenusShowTheirPictureAlone) {
    WindowRig rig;
    test::settleLayout(*rig.window);
    test::saveScreenshot(*rig.window, "toolbar");
    const QImage shown = test::picture(*rig.window);
    const qreal ratio = shown.devicePixelRatio();
    const QStringList labels{QStringLiteral("Orientation"), QStringLiteral("Sort"), QStringLiteral("Color")};
    for (int i = 0; i < 3; ++i) {
        UnsplashMenuButton* button = rig.window->menuButton(i);
        EXPECT_EQ(button->toolTip(), labels[i]);
        EXPECT_EQ(button->accessibleName(), labels[i]);
        const QRect whole = test::areaOf(shown, *rig.window, *button);
        // The picture is looked for inside the icon's rectangle, but its centre is compared with
        // the whole button's, so an icon moved aside to make room for an arrow fails. The ink of
        // the whole button must then lie within the picture's bounds, which rules out a mark
        // beside it.
        const QRect picture = test::inkBounds(shown, test::areaOf(shown, *rig.window, *button, button->iconRect()), 40);
        ASSERT_FALSE(picture.isEmpty()) << labels[i].toStdString() << ": its picture shows";
        EXPECT_NEAR(picture.center().y(), whole.center().y(), 2 * ratio) << "on the centre line";
        EXPECT_NEAR(picture.center().x(), whole.center().x(), 2 * ratio) << "in the middle";
        // Nothing is drawn beside the picture: no label, no arrow.
        const QRect anything = test::inkBounds(shown, whole, 40);
        EXPECT_TRUE(picture.contains(anything)) << labels[i].toStdString() << ": ink outside the picture";
    }
}

} // namespace
} // namespace pluff

#include "UnsplashWindowTests.moc"
