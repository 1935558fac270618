// The stock-photo search window on the offscreen platform, against a fake service: its smallest
// size, the key table, the option menus and Crop Thumbnails, and closing during an add.

#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Unsplash/UnsplashLayout.h"
#include "Pluff/Unsplash/Widgets/UnsplashDragOut.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"
#include "Pluff/Unsplash/Widgets/UnsplashWindow.h"

#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Pluff/Unsplash/UnsplashClientTestSupport.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/WindowTests.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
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
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor::fromHsv((seed * 50 + x) % 360, 140, 120 + y * 2));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

struct WindowRig {
    QApplication& app = test::widgetsApp();
    test::ClientFixture client;
    test::FakeHttpServer images;
    test::ModelFixture models;
    test::ManualTimers timers;
    test::ScratchDir folder;
    int beeps = 0;
    std::unique_ptr<UnsplashThumbnailLoader> thumbnails;
    std::unique_ptr<UnsplashWindow> window;

    WindowRig() {
        UserDefaults::shared().remove(QString::fromLatin1(unsplashCropThumbnailsKey));
        unsplashThumbnailCache().clear();
        images.setResponder([](const test::HttpRequest& request) {
            test::HttpResponse response;
            response.contentType = "image/jpeg";
            response.body = jpeg(int(request.path().size() % 7));
            return response;
        });
        client.server.setResponder([this](const test::HttpRequest& request) {
            if (request.path().endsWith(QLatin1String("/download"))) return test::jsonResponse(Json{{"ok", true}});
            std::vector<Json> photos;
            const char* names[] = {"Ada Lovelace", "Grace Hopper", "Katherine Johnson", "Hedy Lamarr", "Mary Jackson",
                                   "Dorothy Vaughan"};
            const char* colours[] = {"#2C3E50", "#C0392B", "#27AE60", "#8E44AD", "#D35400", "#16A085"};
            for (int i = 0; i < 6; ++i) {
                Json photo = test::unsplashPhotoJson(test::numbered("p", i), images.baseURL(), client.server.baseURL(), names[i]);
                photo["color"] = colours[i];
                photo["width"] = i % 2 ? 3000 : 4000;
                photo["height"] = i % 2 ? 4000 : 3000;
                photos.push_back(photo);
            }
            return test::jsonResponse(test::unsplashPageJson(photos, 6, 1));
        });
        thumbnails = std::make_unique<UnsplashThumbnailLoader>(client.network.get(), QUrl(images.baseURL()));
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

    void search(const QString& text) {
        window->searchField()->setFocus();
        QTest::keyClicks(window->searchField(), text);
        QTest::keyClick(window->searchField(), Qt::Key_Return);
        test::runEventsUntil([&] { return !window->model().isSearching() && !window->model().photos().empty(); });
        test::runEventsUntil([&] { return unsplashThumbnailCache().size() == 6; }, 5s);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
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
    rig.window->resize(300, 200);
    EXPECT_GE(rig.window->width(), 640);
    EXPECT_GE(rig.window->height(), 420);
}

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

    rig.window->model().toggleSelection(rig.window->model().photos()[1]);
    rig.key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(rig.window->model().previewPhoto()) << "chords pass through";
    rig.key(Qt::Key_Space);
    ASSERT_TRUE(rig.window->model().previewPhoto());
    EXPECT_EQ(rig.window->model().previewPhoto()->id, "p1");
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
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{rig.window->addButton(), rig.window->countButton()})
        EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, *rig.window, *button).adjusted(3, 3, -3, -3), 40).width(),
                  0.9 * button->fontMetrics().horizontalAdvance(button->text()) * shown.devicePixelRatio())
            << button->text().toStdString();
}

TEST(UnsplashWindow, CropThumbnailsFirstTurnsOff) {
    WindowRig rig;
    EXPECT_TRUE(rig.window->cropsThumbnails());
    QAction* crop = nullptr;
    for (QAction* action : rig.window->orientationButton()->menu()->actions())
        if (action->objectName() == QLatin1String("UnsplashCropThumbnails")) crop = action;
    ASSERT_NE(crop, nullptr);
    EXPECT_TRUE(crop->isChecked());
    crop->trigger();
    EXPECT_EQ(UserDefaults::shared().truthValue(QString::fromLatin1(unsplashCropThumbnailsKey)), false);
    EXPECT_FALSE(crop->isChecked());
    crop->trigger();
    EXPECT_EQ(UserDefaults::shared().truthValue(QString::fromLatin1(unsplashCropThumbnailsKey)), true);
}

TEST(UnsplashWindow, ClosingDuringAnAddCancelsItAndStaysOpen) {
    WindowRig rig;
    rig.search("forest");
    rig.images.setResponder([](const test::HttpRequest&) { return std::nullopt; });
    rig.window->model().toggleSelection(rig.window->model().photos()[0]);
    rig.window->model().toggleSelection(rig.window->model().photos()[1]);
    rig.window->addButton()->click();
    ASSERT_TRUE(rig.window->model().isDownloading());
    EXPECT_EQ(rig.window->statusLabel()->text(), QStringLiteral("Downloading 2 Photos…"));
    for (QToolButton* button : {rig.window->orientationButton(), rig.window->sortButton(), rig.window->colorButton()})
        for (QAction* action : button->menu()->actions())
            if (!action->isSeparator()) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    test::saveScreenshot(*rig.window, "downloading");

    rig.window->close();
    EXPECT_TRUE(rig.window->isVisible()) << "the first close stops the add";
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
    UnsplashThumbnailLoader again(rig.client.network.get(), QUrl(rig.images.baseURL()));
    EXPECT_NE(again.image(rig.window->model().photos()[0]), nullptr) << "a cached photo shows at once";
    EXPECT_EQ(rig.images.requests().size(), fetched);

    unsplashThumbnailCache().clear();
    rig.images.setResponder([](const test::HttpRequest& request) {
        test::HttpResponse response;
        response.status = request.path().endsWith(QLatin1String("p0")) ? 500 : 200;
        response.body = "<html>not an image</html>";
        return response;
    });
    for (int i : {0, 1}) again.image(rig.window->model().photos()[std::size_t(i)]);
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.images.requests().size() >= fetched + 2; }));
    test::runEventsFor(100ms);
    EXPECT_EQ(unsplashThumbnailCache().size(), 0);

    // Many photos keep the cache under its limit.
    for (int i = 0; i < 500; ++i)
        unsplashThumbnailCache().insert(QString::number(i), new UnsplashThumbnail{QImage(200, 150, QImage::Format_RGB32), {}},
                                        200 * 150 * 4 / 1024);
    EXPECT_LE(unsplashThumbnailCache().totalCost(), unsplashThumbnailCacheLimitKiB);
    unsplashThumbnailCache().clear();
}

TEST(UnsplashDragOut, FilesAreWrittenOnlyWhenAskedForOnceEachAndReported) {
    WindowRig rig;
    rig.search("boats");
    std::vector<UnsplashPhoto> photos(rig.window->model().photos().begin(), rig.window->model().photos().begin() + 3);
    UnsplashPhoto foreign = rig.window->model().photos()[3];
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
    const QList<QUrl> files = data.urls();
    ASSERT_EQ(files.size(), 3) << "the photo off the image host is left out";
    EXPECT_EQ(rig.images.requests().size(), before + 3);
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path file = files[i].toLocalFile().toStdString();
        EXPECT_EQ(file.filename().string(), unsplashFileName(photos[std::size_t(i)]));
        EXPECT_TRUE(std::filesystem::exists(file));
        struct stat info {};
        ASSERT_EQ(::stat(file.parent_path().parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u) << "a private folder";
    }
    ASSERT_TRUE(test::runEventsUntil([&] {
        return std::count_if(rig.client.server.requests().begin(), rig.client.server.requests().end(),
                             [](const test::HttpRequest& r) { return r.path().endsWith(QLatin1String("/download")); }) == 3;
    })) << "each file written is reported";
    data.urls();
    EXPECT_EQ(data.downloadsStarted(), 1);
    EXPECT_EQ(rig.images.requests().size(), before + 3) << "asked again, nothing is fetched again";
}

TEST(UnsplashDragOut, TheDragImageFollowsThePhotosShape) {
    WindowRig rig;
    UnsplashPhoto photo;
    photo.id = "not-cached";
    photo.width = 2000;
    photo.height = 3000;
    const QPixmap image = unsplashDragImage(photo, 2, Qt::gray);
    EXPECT_EQ(image.size(), QSize(128, 192));
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(64, 96));
}

TEST(UnsplashWindow, TheSelectionListRemovesPhotosAndDeselectsAllUndoably) {
    WindowRig rig;
    rig.search("dunes");
    for (int i : {4, 1, 2}) rig.window->model().toggleSelection(rig.window->model().photos()[std::size_t(i)]);
    rig.window->countButton()->click();
    QWidget* popover = rig.window->selectionPopover();
    ASSERT_TRUE(test::runEventsUntil([&] { return popover->isVisible(); }));
    auto* list = popover->findChild<QListWidget*>(QStringLiteral("pluff-unsplash-selection-list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    test::saveScreenshot(*popover, "selection-popover");
    auto* remove = list->itemWidget(list->item(1))->findChild<QToolButton*>();
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return rig.window->model().selection().size() == 2; }));
    EXPECT_EQ(rig.window->model().selection()[1].id, "p2") << "the second picked photo went";
    ASSERT_TRUE(test::runEventsUntil([&] { return list->count() == 2; }));
    popover->findChild<QPushButton*>(QStringLiteral("pluff-unsplash-deselect-all"))->click();
    EXPECT_TRUE(rig.window->model().selection().empty());
    rig.window->history().undo();
    EXPECT_EQ(rig.window->model().selection().size(), 2u);
    popover->hide();
}

TEST(UnsplashWindow, ThePreviewsButtonPicksThePhoto) {
    WindowRig rig;
    rig.search("glacier");
    rig.window->model().setHoveredPhotoID("p3");
    ASSERT_TRUE(rig.window->model().togglePreview());
    auto* overlay = rig.window->findChild<QWidget*>(QStringLiteral("pluff-unsplash-preview"));
    ASSERT_TRUE(overlay && overlay->isVisible());
    auto regular = [&] {
        return std::count_if(rig.images.requests().begin(), rig.images.requests().end(),
                             [](const test::HttpRequest& r) { return r.target.endsWith("w=1080"); });
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return regular() == 1; })) << "the larger rendition is fetched";
    test::runEventsFor(100ms);
    EXPECT_EQ(regular(), 1) << "once";
    // The button sits at the right end of the caption bar.
    const UnsplashPhoto& photo = *rig.window->model().previewPhoto();
    const Rect bounds(0, 0, overlay->width(), overlay->height());
    const Rect hud = unsplashPreviewHUDFrame(double(photo.width), double(photo.height), bounds, bounds);
    const QPoint button(int(hud.origin.x + hud.size.width - 32), int(hud.origin.y + hud.size.height - 30));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, button);
    EXPECT_TRUE(rig.window->model().isSelected(photo));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(int(hud.origin.x + 40), int(hud.origin.y + 40)));
    EXPECT_TRUE(rig.window->model().previewPhoto()) << "a click on the picture keeps it open";
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(rig.window->model().previewPhoto()) << "a click beside it closes it";
}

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
    rig.window->searchField()->setFocus();
    rig.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(rig.window->model().selection().empty()) << "in the field Select All selects its text";
    EXPECT_EQ(rig.window->searchField()->selectedText(), QStringLiteral("meadow"));
}

} // namespace
} // namespace pluff
