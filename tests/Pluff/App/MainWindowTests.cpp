#include "Pluff/App/Widgets/MainWindow.h"

#include "Pluff/Effects/EffectPackPreviewModel.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Inspector/InspectorReveal.h"
#include "Pluff/Inspector/Widgets/EffectPackPreview.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Model/Widgets/DropCard.h"
#include "Pluff/Model/Widgets/FileDropCatcher.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Preview/ItemProcessor.h"
#include "Pluff/Preview/SplitImageVM.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct Window {
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    std::unique_ptr<Model> model;
    Window() {
        test::widgetsApp();
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        options.defaults = &defaults;
        model = std::make_unique<Model>(std::move(options));
    }
};

TEST(MainWindow, OpensAtItsSizeAndStopsAtItsMinimum) {
    Window w;
    MainWindow window(w.model.get());
    EXPECT_EQ(window.objectName(), "pluff-main-window");
    EXPECT_TRUE(window.windowTitle().isEmpty());
    QSignalSpy appeared(&window, &MainWindow::appeared);
    window.show();
    test::widgetsApp().processEvents();
    EXPECT_EQ(window.size(), QSize(1200, 760));
    EXPECT_EQ(appeared.count(), 1);
    window.hide();
    window.show();
    EXPECT_EQ(appeared.count(), 1) << "appears once";

    window.resize(600, 300);
    test::widgetsApp().processEvents();
    EXPECT_EQ(window.size(), QSize(900, 500));
    EXPECT_NE(window.editHistory(), nullptr);
}

TEST(MainWindow, TheExitPreviewControlShowsOnlyDuringAPreview) {
    Window w;
    MainWindow window(w.model.get());
    auto* control = new QToolButton;
    control->setText("Exit Preview");
    window.setExitPreviewControl(control);
    window.show();
    test::widgetsApp().processEvents();
    EXPECT_FALSE(control->isVisible());
    window.setPackPreviewShowing(true);
    test::widgetsApp().processEvents();
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(control->parentWidget(), window.toolbar());
    window.setPackPreviewShowing(false);
    test::widgetsApp().processEvents();
    EXPECT_FALSE(control->isVisible());
}

TEST(MainWindow, ScreenshotsLightAndDark) {
    Window w;
    UserDefaults defaults(w.settings);
    PluffState state(defaults, nullptr);
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        storeInterfaceTheme(defaults, theme);
        MainWindow window(w.model.get());
        auto* control = new QToolButton;
        control->setText("Exit Preview");
        window.setExitPreviewControl(control);
        window.setPackPreviewShowing(true);
        window.show();
        test::saveScreenshot(window, "main-window-" + std::string(rawValue(theme)));
        // The window is drawn in the theme asked for, and the toolbar's control shows on it.
        const QImage shown = test::picture(window);
        const qreal ratio = shown.devicePixelRatio();
        auto device = [&](QWidget* widget) {
            const QRect r(widget->mapTo(&window, QPoint()), widget->size());
            return QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
        };
        const bool dark = theme == InterfaceTheme::dark;
        EXPECT_EQ(test::greyAt(shown, device(window.toolbar()).adjusted(0, 0, -8, 0)) < 128, dark)
            << test::greyAt(shown, device(window.toolbar()));
        EXPECT_GT(test::greySpread(shown, device(control)), 80) << "the Exit Preview control shows";
    }
    QApplication::setPalette(QPalette());
}


TEST(MainWindow, TheListColumnStartsAtItsStoredWidthWithinItsLimits) {
    struct Case {
        std::optional<int> stored;
        int expected;
    };
    for (const Case& c : {Case{700, 520}, Case{100, 240}, Case{std::nullopt, 320}}) {
        Window w;
        UserDefaults defaults(w.settings);
        if (c.stored) defaults.setValue(imagePreviewListWidthKey, *c.stored);
        MainWindow::Parts parts;
        parts.model = w.model.get();
        parts.defaults = &defaults;
        MainWindow window(parts);
        window.show();
        test::widgetsApp().processEvents();
        EXPECT_EQ(window.listColumn()->width(), c.expected) << (c.stored ? *c.stored : -1);
        EXPECT_EQ(window.inspectorColumn()->width(), MainWindow::inspectorIdealWidth);
        EXPECT_FALSE(defaults.contains(imagePreviewListWidthKey) && !c.stored) << "showing stores nothing";
    }
}

TEST(MainWindow, ReportedListWidthsAreStoredFrom240Rounded) {
    Window w;
    UserDefaults defaults(w.settings);
    MainWindow::Parts parts;
    parts.model = w.model.get();
    parts.defaults = &defaults;
    MainWindow window(parts);
    window.listColumnWidthReported(239.6);
    EXPECT_FALSE(defaults.contains(imagePreviewListWidthKey));
    window.listColumnWidthReported(240.4);
    EXPECT_EQ(defaults.value(imagePreviewListWidthKey).toDouble(), 240);
    window.listColumnWidthReported(300.5);
    EXPECT_EQ(defaults.value(imagePreviewListWidthKey).toDouble(), 301);
}

TEST(MainWindow, ARevealRequestOpensAClosedInspectorAndIsSentAgainOnce) {
    Window w;
    MainWindow window(w.model.get());
    window.show();
    window.setInspectorPresented(false);
    test::widgetsApp().processEvents();
    EXPECT_FALSE(window.inspectorColumn()->isVisible());
    QSignalSpy requests(&InspectorReveal::shared(), &InspectorReveal::requested);
    const InspectorRevealRequest crop{"crop", "inspectorSectionExpanded.Crop"};
    InspectorReveal::shared().request(crop);
    EXPECT_TRUE(window.isInspectorPresented());
    EXPECT_TRUE(window.inspectorColumn()->isVisible());
    ASSERT_TRUE(test::runEventsUntil([&] { return requests.count() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(requests[1][0].value<InspectorRevealRequest>(), crop);
    test::runEventsFor(std::chrono::milliseconds(500));
    EXPECT_EQ(requests.count(), 2) << "sent again once";
    // While it is open, the request is left to the panel.
    InspectorReveal::shared().request(crop);
    test::runEventsFor(std::chrono::milliseconds(450));
    EXPECT_EQ(requests.count(), 3);
}

TEST(MainWindow, ThePackPreviewTakesTheWholeContent) {
    Window w;
    MainWindow window(w.model.get());
    window.show();
    window.setPackPreviewShowing(true);
    test::widgetsApp().processEvents();
    EXPECT_FALSE(window.splitter()->isVisible());
    window.setPackPreviewShowing(false);
    test::widgetsApp().processEvents();
    EXPECT_TRUE(window.splitter()->isVisible());
}

// A pack preview that never starts its download.
EffectPackPreviewModel::Options idlePreviewOptions() {
    EffectPackPreviewModel::Options options;
    options.baseURL = QStringLiteral("http://127.0.0.1:9/previews");
    options.startDelay = std::chrono::hours(1);
    return options;
}

// The pack preview's page draws its own render of the chosen effect, so the split preview it opens
// loads and renders nothing: no settings write queues a preview render while it shows. A view that
// draws the split preview builds it for the current image and it renders again.
TEST(MainWindow, ThePackPreviewPageFollowsItsModelAndTheSplitPreviewEndsWithIt) {
    Window w;
    const ItemPtr item = test::scratchItem();
    test::writeImage(item->volatileURL()->tmpURL(), 64, 48);
    w.model->enqueueImportedItem(item);
    w.model->flushImportedItems();
    MainWindow window(w.model.get());
    window.show();
    const auto options = idlePreviewOptions();
    auto first = std::make_unique<EffectPackPreviewModel>(QStringLiteral("/Film Looks"), options);
    std::vector<bool> closes;
    window.setPackPreview(first.get(), [&](bool cancelOnly) { closes.push_back(cancelOnly); });
    window.setPackPreviewShowing(true);
    test::widgetsApp().processEvents();
    auto* view = window.packPreviewPage()->findChild<EffectPackPreviewView*>();
    ASSERT_TRUE(view);

    // Every render of the split preview's after side goes through the shared preview queue.
    OperationQueue& queue = OperationQueue::serialPreview();
    int queued = 0;
    int last = queue.operationCount();
    const int token = queue.addCountObserver([&] {
        const int count = queue.operationCount();
        if (count > last) ++queued;
        last = count;
    });
    ProcessParams stored;
    const auto write = [&](CompressionFormat format, int quality) {
        stored.compression.format = format;
        stored.compression.quality = quality;
        ASSERT_TRUE(SettingsText(*w.settings).store(stored));
        w.defaults.announce(QString::fromLatin1(SettingsText::settingsKey));
    };

    // The ready pack opens the split preview on the current image; the page shows that image.
    EXPECT_FALSE(w.model->splitPreviewOpen());
    emit first->packReady();
    ASSERT_TRUE(w.model->splitPreviewOpen());
    EXPECT_EQ(w.model->item(), item);
    EXPECT_FALSE(view->imagePreview()->isHidden()) << "the page shows the image";
    EXPECT_FALSE(w.model->previewItemProcessor()) << "nothing draws the split view model: nothing is loaded";
    EXPECT_FALSE(w.model->splitImagePreviewVM());
    write(CompressionFormat::png, 70);
    write(CompressionFormat::jpeg, 50);
    w.model->setItem(item);
    EXPECT_FALSE(w.model->previewItemProcessor()) << "no split render after settings writes while the pack preview shows";

    // A view that draws it shows: the split preview is built for the current image and renders,
    // once: the writes before asked for nothing.
    w.model->setSplitPreviewDrawn(true);
    const std::shared_ptr<ItemProcessor> processor = w.model->previewItemProcessor();
    ASSERT_TRUE(processor && processor->settings());
    EXPECT_EQ(processor->item(), item);
    EXPECT_EQ(processor->settings()->compression.format, CompressionFormat::jpeg);
    EXPECT_TRUE(test::runEventsUntil([&] { return processor->after() && processor->after()->displayImage; }));
    EXPECT_EQ(queued, 1) << "one render of the split preview's after side";
    write(CompressionFormat::png, 50);
    EXPECT_EQ(processor->settings()->compression.format, CompressionFormat::png) << "and follows the settings";
    w.model->setSplitPreviewDrawn(false);
    EXPECT_FALSE(w.model->previewItemProcessor());
    EXPECT_TRUE(w.model->splitPreviewOpen());
    queue.removeCountObserver(token);

    // Cancel ends the preview and the split preview with it.
    view->cancelButton()->click();
    EXPECT_EQ(closes, std::vector<bool>{true});
    window.setPackPreview(nullptr, {});
    EXPECT_FALSE(w.model->splitPreviewOpen());
    write(CompressionFormat::webp, 50);
    EXPECT_EQ(processor->settings()->compression.format, CompressionFormat::png) << "no split render after a write";
    // A ready signal from the ended preview opens nothing.
    emit first->packReady();
    EXPECT_FALSE(w.model->splitPreviewOpen());

    // Exit Preview (the preview closed from elsewhere) ends both.
    auto second = std::make_unique<EffectPackPreviewModel>(QStringLiteral("/Noir"), options);
    window.setPackPreview(second.get(), [](bool) {});
    emit second->packReady();
    ASSERT_TRUE(w.model->splitPreviewOpen());
    window.setPackPreview(nullptr, {});
    EXPECT_FALSE(w.model->splitPreviewOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window.packPreviewPage()->findChild<EffectPackPreviewView*>());
}

// The drop's feedback on the list column: a drop on the empty list keeps the rows hidden under
// the drop card until it hands off, then reveals them; files over a full list dim it.
TEST(MainWindow, TheListFollowsADropAsItSettlesAndDimsUnderFilesOverAFullList) {
    Window w;
    MainWindow window(w.model.get());
    window.resize(1200, 760);
    window.show();
    DragSession& session = window.dragSession();
    FileDropCatcher* catcher = nullptr;
    for (auto* found : window.listColumn()->findChildren<FileDropCatcher*>())
        if (found->parent() == window.listColumn()) catcher = found;
    ASSERT_TRUE(catcher);
    ImageListView& list = *window.imageList();
    EXPECT_TRUE(window.dropCard()->isVisible()) << "the empty list's drop card";
    EXPECT_EQ(window.listOpacity(), 1);

    test::writeImage(w.dir / "dropped.png");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((w.dir / "dropped.png").string()))});
    ASSERT_TRUE(catcher->dragEntered(data, 300));
    ASSERT_TRUE(test::runEventsUntil([&] { return !session.images().empty(); }));
    EXPECT_EQ(window.listOpacity(), 1) << "an empty list is not dimmed";
    ASSERT_TRUE(catcher->dropped(data));
    ASSERT_TRUE(test::runEventsUntil([&] { return session.isSettling(); }));
    EXPECT_EQ(list.rowOpacity(0), 0) << "rows hidden while the drop settles";
    EXPECT_TRUE(window.dropCard()->isVisible());

    // The import fills the list while the cards still settle: the card stays over the full list.
    ASSERT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 1; }));
    EXPECT_TRUE(session.isSettling());
    EXPECT_TRUE(window.dropCard()->isVisible());
    EXPECT_EQ(list.rowOpacity(0) == 0, !session.isHandingOff());
    // Handed off, the rows come in and the card goes.
    ASSERT_TRUE(test::runEventsUntil([&] { return !session.isSettling() && list.rowOpacity(0) == 1; }));
    EXPECT_FALSE(window.dropCard()->isVisible());
    ASSERT_TRUE(test::runEventsUntil([&] { return !session.isTargeted() && session.images().empty(); }));

    // Files over the full list dim it, eased; leaving brings it back.
    ASSERT_TRUE(catcher->dragEntered(data, 300));
    ASSERT_TRUE(test::runEventsUntil([&] { return session.isTargeted(); }));
    EXPECT_GT(window.listOpacity(), 0.1) << "eased, not at once";
    ASSERT_TRUE(test::runEventsUntil([&] { return std::abs(window.listOpacity() - 0.1) < 1e-9; }));
    EXPECT_EQ(list.rowOpacity(0), 1) << "dimmed, not hidden";
    const QImage dimmed = window.listColumn()->grab().toImage();
    catcher->dragLeft();
    ASSERT_TRUE(test::runEventsUntil([&] { return window.listOpacity() == 1; }));
    const QImage shown = window.listColumn()->grab().toImage();
    // The black test image's thumbnail at the top left: at most faint under the drop zones while
    // dimmed, black again once shown (the column is drawn on a clear ground).
    const QPoint thumb(84, 70);
    const auto darkness = [&](const QImage& picture) {
        const QRgb pixel = picture.pixel(thumb);
        return qAlpha(pixel) * (255 - qGray(pixel)) / 255;
    };
    EXPECT_LT(darkness(dimmed), 60);
    EXPECT_GT(darkness(shown), 200);
    // Files over the preview leave the list as it is.
    auto* previewCatcher = window.findChild<ImagePreviewPane*>()->findChild<FileDropCatcher*>();
    ASSERT_TRUE(previewCatcher);
    ASSERT_TRUE(previewCatcher->dragEntered(data, 300));
    ASSERT_TRUE(test::runEventsUntil([&] { return session.isTargeted(); }));
    test::widgetsApp().processEvents();
    EXPECT_EQ(window.listOpacity(), 1);
    previewCatcher->dragLeft();
}

// Images dropped on the pack preview's page come in, and the split preview shows the first.
TEST(MainWindow, ImagesDroppedOnThePackPreviewComeIn) {
    Window w;
    MainWindow window(w.model.get());
    window.show();
    const auto options = idlePreviewOptions();
    EffectPackPreviewModel preview(QStringLiteral("/Film Looks"), options);
    window.setPackPreview(&preview, [](bool) {});
    window.setPackPreviewShowing(true);
    emit preview.packReady();
    test::widgetsApp().processEvents();

    auto* catcher = window.packPreviewPage()->findChild<FileDropCatcher*>();
    ASSERT_TRUE(catcher);
    test::writeImage(w.dir / "dropped.png");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((w.dir / "dropped.png").string()))});
    EXPECT_TRUE(catcher->dragEntered(data, 10));
    EXPECT_TRUE(catcher->dropped(data));
    ASSERT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 1; }));
    ASSERT_TRUE(test::runEventsUntil([&] {
        return w.model->splitPreviewOpen() && w.model->item() == w.model->items().front();
    }));
    window.setPackPreview(nullptr, {});
}

} // namespace
} // namespace pluff
