// Paste, the drop card, the drop zones and notices, the add-images button and the grid drag-out,
// as the window program runs them.

#include "Pluff/App/Widgets/AddImagesButton.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Export/Widgets/GridDragOut.h"
#include "Pluff/ImageList/Widgets/DropOverlay.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/ImportController.h"
#include "Pluff/Model/PasteboardFiles.h"
#include "Pluff/Model/ReplaceNotice.h"
#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Model/Widgets/DropCard.h"
#include "Pluff/Model/Widgets/FileDropCatcher.h"
#include "Pluff/Model/Widgets/Paste.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/ShellServices.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Image/Vips.h"
#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QBuffer>
#include <QDrag>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pluff {
namespace {

using test::writeImage;

// Encodes an 8 by 6 image of one colour in memory, so a test has clipboard bytes without a file.
// The buffer writes straight into `bytes`, which is why `bytes` can be returned once `save` is
// done. `format` is the name Qt's image writer knows, such as "PNG" or "JPEG".
QByteArray encoded(const char* format, QColor colour = Qt::red) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The widgets application comes before the model's fixture, which would otherwise make a plain one.
struct WidgetsFirst {
    WidgetsFirst() { test::widgetsApp(); }
};

// Bases are constructed in the order they are listed, so `WidgetsFirst` has to stay ahead of
// `ModelFixture`. Swapping them would run the fixture's constructor before the widgets application
// exists.
struct Window : WidgetsFirst, test::ModelFixture {
    // Real images, imported and listed.
    void importImages(int count) {
        // Each file gets its own width: a count of 3 writes photo0.jpg to photo2.jpg at 60, 70 and
        // 80 by 40.
        std::vector<fs::path> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(scratch / "in" / ("photo" + std::to_string(i) + ".jpg"));
            writeImage(files.back(), 60 + 10 * i, 40);
        }
        // The size is taken before the import so that the wait also holds for a list that already
        // has items. Waiting for the controllers to go as well means no import is still running
        // when the test takes its next step. The assertion returns from this helper only, not from
        // the test that called it.
        const std::size_t before = model->items().size();
        importFiles(files, ImportDisposition::append(), {}, {model.get()});
        ASSERT_TRUE(test::runEventsUntil(
            [&] { return model->items().size() == before + std::size_t(count) && model->importControllers().empty(); }));
    }
};

// MARK: - Paste

TEST(Paste, AFileOnTheClipboardWinsOverImageData) {
    Window w;
    writeImage(w.scratch / "copied.jpg");
    QMimeData data;
    // Both kinds are offered at once. The last check tells which was used: an item made from the
    // file keeps that file as its persistent original, while one made from image data has none.
    data.setUrls({fileURL(w.scratch / "copied.jpg")});
    data.setData("image/png", encoded("PNG"));
    EXPECT_TRUE(canPaste(&data));
    PasteEnvironment environment;
    environment.model = w.model.get();
    pasteImages(&data, environment);
    ASSERT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 1; }));
    EXPECT_EQ(w.model->items()[0]->volatileURL()->persistentOriginalURL(), w.scratch / "copied.jpg");
}

// Checks `writePastedImage` by itself first, for the bytes, the name and the folder, then a whole
// paste through the model, where the written file has to live until the import has copied it and
// no longer.
TEST(Paste, ImageDataIsWrittenPrivatelyAndRemovedAfterTheImport) {
    Window w;
    const QByteArray png = encoded("PNG");
    QMimeData pngData;
    pngData.setData("image/png", png);
    pngData.setData("image/jpeg", encoded("JPEG"));
    const auto pngFile = writePastedImage(pngData);
    ASSERT_TRUE(pngFile);
    EXPECT_EQ(pngFile->filename(), "Pasted Image.png");
    std::ifstream in(*pngFile, std::ios::binary);
    // Comparing whole contents, rather than decoded pixels, shows that the PNG was not encoded
    // again on its way to disk.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), png.toStdString()) << "PNG bytes are kept";
    struct stat info {};
    ASSERT_EQ(::stat(pngFile->parent_path().c_str(), &info), 0);
    // The mask drops the file type bits from `st_mode` and leaves the permissions. 0700 lets the
    // owner alone list or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The image sits two levels down, in a folder of its own inside the shared one, so removing
    // its parent folder takes away nothing of another paste.
    EXPECT_EQ(pngFile->parent_path().parent_path(), pastedImagesFolder());

    QMimeData emptyPng;
    // PNG is offered but holds no bytes, and the JPEG beside it is a good image. The result is
    // still nothing: there is no falling back to the next type.
    emptyPng.setData("image/png", QByteArray());
    emptyPng.setData("image/jpeg", encoded("JPEG"));
    EXPECT_FALSE(writePastedImage(emptyPng)) << "the first offered type decides";

    writeImage(w.scratch / "source.tif", 12, 8);
    std::ifstream tiffIn(w.scratch / "source.tif", std::ios::binary);
    QMimeData tiff;
    // TIFF goes in, yet the imported original is expected to be named "Pasted Image.png" below, so
    // this path ends in a PNG, unlike the byte for byte copy above.
    tiff.setData("image/tiff", QByteArray::fromStdString(std::string((std::istreambuf_iterator<char>(tiffIn)), {})));
    PasteEnvironment environment;
    environment.model = w.model.get();
    pasteImages(&tiff, environment);
    ASSERT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 1; }));
    const auto& copy = w.model->items()[0]->volatileURL();
    ASSERT_TRUE(copy->originalURL());
    EXPECT_EQ(copy->originalURL()->filename(), "Pasted Image.png");
    EXPECT_FALSE(copy->persistentOriginalURL()) << "a pasted image has no original of the user's";
    // The item can be listed before the folder is removed, so the removal needs a wait of its own.
    // Checking it at once would depend on timing.
    EXPECT_TRUE(test::runEventsUntil([&] { return !fs::exists(copy->originalURL()->parent_path()); }))
        << "the pasted folder goes after the import";
    // The item works from its temporary copy, which must outlast the pasted folder.
    EXPECT_TRUE(fs::exists(copy->tmpURL()));
}

TEST(Paste, NothingToPasteBeeps) {
    Window w;
    QMimeData text;
    text.setText("hello");
    // The address is a URL, but not one of a local file, so neither it nor the text counts as
    // something to import.
    text.setUrls({QUrl("https://example.com/a.jpg")});
    EXPECT_FALSE(canPaste(&text));
    QMimeData photos;
    photos.setData(stockPhotoMimeType, encodedStockPhotos({{"abc", {}}}));
    EXPECT_FALSE(canPaste(&photos)) << "stock photos don't count for paste";
    int beeps = 0;
    PasteEnvironment environment;
    environment.model = w.model.get();
    // The beep is handed in through the environment, so the test can count it instead of sounding
    // it.
    environment.beep = [&] { ++beeps; };
    pasteImages(&text, environment);
    EXPECT_EQ(beeps, 1);
    // Imports finish through the event loop. Without this pause the empty list would prove little,
    // as an import started by mistake would not have had time to add its item.
    test::runEventsFor(50ms);
    EXPECT_TRUE(w.model->items().empty());
}

// A pack preview service that counts how often it is closed.
class CountingPacks final : public EffectPacks {
public:
    // Starts as if a preview were already open, which is the state the paste test needs for its
    // first paste.
    bool showing = true;
    int closes = 0;
    void warmUp() override {}
    void installPacks(const std::vector<fs::path>&) override {}
    bool isPreviewShowing() const override { return showing; }
    void showPreview(const QString&) override { showing = true; }
    // Clearing `showing` along with the count matters: the second image paste must find no
    // preview, or the count could not tell a needless close from a needed one.
    void closePreview() override {
        ++closes;
        showing = false;
    }
};

TEST(Paste, EndsAShowingPackPreviewWhenSomethingIsPasted) {
    Window w;
    CountingPacks packs;
    PasteEnvironment environment;
    environment.model = w.model.get();
    environment.effectPacks = &packs;
    // The text paste below has nothing to import and so beeps; the empty function keeps it silent.
    environment.beep = [] {};
    QMimeData text;
    text.setText("hello");
    pasteImages(&text, environment);
    EXPECT_EQ(packs.closes, 0) << "nothing pasted: the preview stays";

    QMimeData png;
    png.setData("image/png", encoded("PNG"));
    pasteImages(&png, environment);
    // No events have run since the call, so the preview has to be closed within `pasteImages`
    // itself, before the image arrives.
    EXPECT_EQ(packs.closes, 1);
    EXPECT_FALSE(packs.showing);
    ASSERT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 1; })) << "and the image comes in";
    pasteImages(&png, environment);
    EXPECT_EQ(packs.closes, 1) << "no preview showing: nothing to close";
    EXPECT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 2; }));
}

// MARK: - The drop catcher

TEST(FileDropCatcher, RefusesRemoteAddressesAndDropsDuringADragOut) {
    Window w;
    // The list starts with one item, so the accepted drop at the end is seen as a rise from 1 to
    // 2.
    w.importImages(1);
    DragSession::Environment environment;
    environment.model = w.model.get();
    DragSession session(std::move(environment));
    QWidget target;
    // The height decides the zone. With 300 the first third ends at 100, so a position of 250
    // falls in the add zone.
    target.resize(200, 300);
    FileDropCatcher::Parts parts;
    // The catcher and the session share one model, and the catcher reports to the session. That is
    // how a drag entering the catcher can be read back from `session` below.
    parts.model = w.model.get();
    parts.session = &session;
    FileDropCatcher catcher(&target, DropTarget::sidebar, parts);

    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/a.jpg")});
    // Entering and dropping are checked separately, because a drop must be refused on its own
    // account and not only because the drag was refused earlier.
    EXPECT_FALSE(catcher.dragEntered(remote, 10));
    EXPECT_FALSE(catcher.dropped(remote));

    writeImage(w.scratch / "drop.jpg");
    QMimeData local;
    local.setUrls({fileURL(w.scratch / "drop.jpg")});
    // The flag is set by hand here, in place of a real drag from the grid. The file is a good
    // local one, so the flag is the only reason left to refuse it.
    w.model->setDraggingOut(true);
    EXPECT_FALSE(catcher.dragEntered(local, 10));
    EXPECT_FALSE(catcher.dropped(local));
    // The same file is taken once the flag is off, which shows that the refusals left nothing
    // behind.
    w.model->setDraggingOut(false);

    EXPECT_TRUE(catcher.dragEntered(local, 250));
    // The session may become targeted only after events have run, so the zone is read after this
    // wait.
    test::runEventsUntil([&] { return session.isTargeted(); });
    EXPECT_EQ(session.zone(), DropZone::add);
    EXPECT_TRUE(catcher.dropped(local));
    ASSERT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 2; }));
}

// MARK: - Drop card, zones and notices

TEST(DropCard, RestsAndFansThreeCards) {
    Window w;
    DragSession::Environment environment;
    environment.model = w.model.get();
    DragSession session(std::move(environment));
    // Drawn over a background, as the list column lays it over the list.
    QWidget host;
    // The host has to paint its own ground, since the corner check below reads pixels that belong
    // to the background and not to the card.
    host.setAutoFillBackground(true);
    host.resize(320, 420);
    DropImagesPlaceholder card(session, &host);
    card.resize(320, 420);
    for (const bool dark : {false, true}) {
        // Both palettes are set, the application's and the host's, so the card and the ground
        // behind it change together in each pass.
        QApplication::setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        host.setPalette(QApplication::palette());
        EXPECT_EQ(session.title(), "Drop Images Here");
        test::saveScreenshot(host, std::string("drop-card-rest-") + (dark ? "dark" : "light"));
        // On the palette's ground, the card's symbol and title.
        const QImage shown = test::picture(host);
        // A small patch near the corner, away from the symbol and title, is enough to tell whether
        // the ground followed the palette.
        EXPECT_EQ(test::drawnDark(shown, QRect(4, 4, 6, 6)), dark);
        const QRect ink = test::inkBounds(shown, test::areaOf(shown, host, card), 25);
        // The picture is measured in device pixels while the limits are in widget units, so they
        // are scaled. At a ratio of 2, ink must be wider than 120 pixels and higher than 80.
        EXPECT_GT(ink.width(), 60 * shown.devicePixelRatio());
        EXPECT_GT(ink.height(), 40 * shown.devicePixelRatio());
    }
    std::vector<fs::path> files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        files.push_back(w.scratch / name);
        writeImage(files.back(), 80, 60);
    }
    session.enter(DropTarget::sidebar, {files, {}, false});
    // The count and the loaded images are waited for together, since knowing that three files will
    // be imported does not mean that their pictures are ready.
    ASSERT_TRUE(test::runEventsUntil([&] { return session.images().size() == 3 && session.importCount() == 3; }));
    // Until the last card has dropped in.
    ASSERT_TRUE(test::runEventsUntil([&] {
        // The frames are read afresh on each turn, as they change while the cards drop in. Full
        // opacity and full scale on all three mark the resting state that the rotation and pixel
        // checks rely on.
        const auto frames = card.cardFrames();
        return frames.size() == 3 && std::all_of(frames.begin(), frames.end(), [](const auto& frame) {
            return frame.opacity == 1 && frame.scale == 1;
        });
    }));
    EXPECT_EQ(session.title(), "Import 3 Images");
    ASSERT_EQ(card.cardFrames().size(), 3u);
    EXPECT_DOUBLE_EQ(card.cardFrames()[2].rotation, -1.5) << "the top card lies on row 0";
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        host.setPalette(QApplication::palette());
        test::saveScreenshot(host, std::string("drop-card-three-") + (dark ? "dark" : "light"));
        // Each card's white frame shows where its frame says.
        const QImage shown = test::picture(host);
        for (const auto& frame : card.cardFrames()) {
            // `centre` is the middle of a card, so half a side is taken off both ways to get the
            // top left corner of its square.
            const QRectF square(frame.centre - QPointF(DropImagesPlaceholder::cardSize, DropImagesPlaceholder::cardSize) / 2,
                                QSizeF(DropImagesPlaceholder::cardSize, DropImagesPlaceholder::cardSize));
            // Near-white pixels stand for the card's frame. A share of a twentieth is asked for,
            // because the frame is only the border around the picture and other cards may lie over
            // part of it.
            EXPECT_GT(test::shareOf(shown, test::areaOf(shown, host, card, square), [](QColor c) { return qGray(c.rgb()) > 248; }), 0.05)
                << frame.centre.x() << "," << frame.centre.y();
        }
    }
    // The application's palette is shared by the whole test program, so it is put back for the
    // tests that follow.
    QApplication::setPalette(QPalette());
}

TEST(DropZones, SplitTheListAtOneThirdAndShowOnlyOverANonEmptyList) {
    Window w;
    UserDefaults defaults(w.settings);
    PluffState state(defaults, nullptr);
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        // The theme is stored before the window is built, and each pass builds a new window.
        storeInterfaceTheme(defaults, theme);
        MainWindow window(w.model.get());
        window.show();
        DragSession& session = window.dragSession();
        // Only the first pass, the light one, finds the list empty. It checks that case and then
        // imports three images, which stay in the model for the dark pass.
        if (w.model->items().empty()) {
            session.enter(DropTarget::sidebar, {});
            EXPECT_FALSE(window.dropZones()->zonesShown()) << "an empty list shows no zones";
            session.reset();
            w.importImages(3);
        }
        session.enter(DropTarget::preview, {});
        EXPECT_FALSE(window.dropZones()->zonesShown()) << "nor does a drag over the preview";
        // Each drag is ended before the next one enters, so a result cannot come from the state
        // the earlier one left.
        session.reset();
        session.enter(DropTarget::sidebar, {});
        // A position of 10 in a height of 300 lies in the first third, which ends at 100, so this
        // is the replace zone.
        session.updateSidebarZone(10, 300);
        EXPECT_TRUE(window.dropZones()->zonesShown());
        const double h = window.dropZones()->height();
        // The zone's rectangle ends 3 short of the dividing line. With a height of 600 the line is
        // at 200 and the bottom edge at 197.
        EXPECT_NEAR(window.dropZones()->zoneRect(DropZone::replace).bottom() + 3, h / 3, 0.01);
        test::runEventsFor(200ms);
        test::saveScreenshot(window, "drop-zones-" + std::string(rawValue(theme)));
        session.reset();
    }
    // With either value of the first flag, the second one raises the fill: from 0.05 to 0.11, and
    // from 0.06 to 0.14.
    EXPECT_DOUBLE_EQ(dropZoneFillOpacity(true, false), 0.05);
    EXPECT_DOUBLE_EQ(dropZoneFillOpacity(true, true), 0.11);
    EXPECT_DOUBLE_EQ(dropZoneFillOpacity(false, false), 0.06);
    EXPECT_DOUBLE_EQ(dropZoneFillOpacity(false, true), 0.14);
    QApplication::setPalette(QPalette());
}

TEST(NoticeToasts, FailureAboveReplaceAndUndoRestores) {
    Window w;
    MainWindow window(w.model.get());
    window.show();
    w.importImages(2);
    const auto history = window.editHistory();
    // Clearing through the history is what lets the Undo button bring both images back later. The
    // return value is the number of items taken out, the same number the notice is given.
    ASSERT_EQ(w.model->clearForReplacement(history), 2);
    ReplaceNotice::shared().show(2, history);
    // Two reports in a row are added up in one toast, 2 + 3 = 5, instead of the second taking the
    // place of the first.
    ImportFailureNotice::shared().report(2);
    ImportFailureNotice::shared().report(3);
    QApplication::processEvents();
    auto* toasts = window.noticeToasts();
    ASSERT_TRUE(toasts->isVisible());
    EXPECT_EQ(toasts->failureText()->text(), "5 images couldn’t be added");
    EXPECT_EQ(toasts->replaceText()->text(), "Replaced 2 images");
    EXPECT_LT(toasts->failureToast()->geometry().bottom(), toasts->replaceToast()->geometry().top());
    EXPECT_EQ(toasts->failureToast()->toolTip(), "They may be empty, damaged or still downloading.");
    test::saveScreenshot(window, "notice-toasts");
    // Both toasts are drawn over the window with their texts whole, and the Undo button.
    const QImage shown = test::picture(window);
    for (QLabel* text : {toasts->failureText(), toasts->replaceText()}) {
        // The text can measure wider than its label, and then no more than the label's width can
        // be drawn, so the smaller of the two is the measure.
        const int advance = std::min(text->fontMetrics().horizontalAdvance(text->text()), text->width());
        // The ink is a little narrower than the text's advance because of the space around
        // letters, hence 0.8. An advance of 100 at a pixel ratio of 2 needs 160 pixels of ink.
        EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, window, *text), 40).width(), 0.8 * advance * shown.devicePixelRatio())
            << text->text().toStdString();
    }
    EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *toasts->undoButton())), 60);
    // One click has to do both: put the images back and take away the notice that offered it.
    toasts->undoButton()->click();
    EXPECT_EQ(w.model->items().size(), 2u);
    EXPECT_FALSE(ReplaceNotice::shared().replacedCount());
    // The signal is sent directly, without a mouse event. The notice is shared by the whole
    // program, so dismissing it also keeps its count out of later tests.
    emit toasts->failureToast()->clicked();
    EXPECT_FALSE(ImportFailureNotice::shared().failedCount());
}

// regression: photos left out for want of room in the temporary folder were reported as if they
// were damaged.
TEST(NoticeToasts, FilesWithNoRoomAreToldWithTheFullFolder) {
    Window w;
    MainWindow window(w.model.get());
    window.show();
    auto* toasts = window.noticeToasts();
    // Passing a folder is what changes the wording: the toast gets a reason line, and its tooltip
    // names the folder instead of the general help text.
    ImportFailureNotice::shared().report(2, {"b.jpg", "c.jpg"}, fs::path("/var/tmp"));
    QApplication::processEvents();
    EXPECT_EQ(toasts->failureText()->text(), "2 images couldn’t be added");
    EXPECT_TRUE(toasts->failureReason()->isVisible());
    EXPECT_EQ(toasts->failureReason()->text(), "Not enough room in /var/tmp");
    EXPECT_EQ(toasts->failureToast()->toolTip(), "2 images couldn’t be added: not enough room in /var/tmp")
        << "no word of damaged files";
    test::saveScreenshot(window, "notice-no-room");
    // Both lines are drawn whole.
    const QImage shown = test::picture(window);
    for (QLabel* text : {toasts->failureText(), toasts->failureReason()})
        EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, window, *text), 40).width(),
                  0.8 * text->fontMetrics().horizontalAdvance(text->text()) * shown.devicePixelRatio())
            << text->text().toStdString();
    // Reports add up until the notice is dismissed. Left in place, these 2 would join the 1
    // reported next and spoil the message compared below.
    emit toasts->failureToast()->clicked();

    // A long folder is shortened in its middle; its end stays, and the toast stays in the column.
    const fs::path deep = "/home/someone/a/very/long/path/of/folders/that/goes/on/and/on/for/a/while/tmp-here";
    ImportFailureNotice::shared().report(1, {"a.jpg"}, deep);
    QApplication::processEvents();
    // The label's own text is the shortened one, so the start, the end and the ellipsis (U+2026)
    // can be checked on the string without looking at pixels.
    const QString reason = toasts->failureReason()->text();
    EXPECT_TRUE(reason.startsWith("Not enough room in /home")) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith("tmp-here")) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QChar(0x2026))) << reason.toStdString();
    // The tooltip still carries the whole path, so what the line leaves out can be read there.
    EXPECT_EQ(toasts->failureToast()->toolTip(), ImportFailureNotice::message(1, deep));
    EXPECT_LE(toasts->geometry().right(), toasts->parentWidget()->width());
    test::saveScreenshot(window, "notice-no-room-long-folder");
    emit toasts->failureToast()->clicked();

    // Files that failed otherwise are told as before, without a reason line.
    ImportFailureNotice::shared().report(1, {"d.jpg"});
    QApplication::processEvents();
    // The reason line was visible for the report before, so this also shows that it is hidden
    // again and not just left unset.
    EXPECT_FALSE(toasts->failureReason()->isVisible());
    EXPECT_EQ(toasts->failureToast()->toolTip(), ImportFailureNotice::helpText());
    emit toasts->failureToast()->clicked();
}

// MARK: - The add-images button

TEST(AddImagesButton, WithoutTheStockServiceOpensThePanelAndAltAppends) {
    Window w;
    w.importImages(1);
    // The preference to replace is on for the whole test. The first click can therefore only
    // append because Alt overrides it.
    w.settings->setValue(replacePreviousImagesKey.name, true);
    writeImage(w.scratch / "chosen.jpg");
    int panels = 0;
    // The button asks for the key through a function that reads this variable, so changing `alt`
    // later changes what the same button does.
    bool alt = true;
    AddImagesButton::Parts parts;
    parts.import.model = w.model.get();
    parts.altKeyHeld = [&] { return alt; };
    // Stands in for the file panel and answers within the call, so the count can be checked
    // directly after `click`.
    parts.presentPanel = [&](std::function<void(ImportPanelResult)> completion) {
        ++panels;
        completion(std::vector<fs::path>{w.scratch / "chosen.jpg"});
    };
    AddImagesButton button(parts);
    button.click();
    EXPECT_EQ(panels, 1) << "no menu: the panel at once";
    EXPECT_EQ(button.lastMenu(), nullptr);
    ASSERT_TRUE(test::runEventsUntil([&] { return w.model->items().size() == 2; })) << "Alt appends";

    alt = false;
    button.click();
    // The list held two items, so a size of 1 means that both went and the chosen file came in.
    // Waiting for the controllers too keeps this import from running into the cancelled case.
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return w.model->items().size() == 1 && w.model->importControllers().empty(); }))
        << "without Alt the preference replaces the list";

    int cancelled = 0;
    parts.presentPanel = [&](std::function<void(ImportPanelResult)> completion) {
        ++cancelled;
        // An empty result means the panel was cancelled. Alt is still up and the preference still
        // on, so the unchanged list also shows that nothing is cleared before files have been
        // chosen.
        completion(std::nullopt);
    };
    AddImagesButton second(parts);
    second.click();
    test::runEventsFor(50ms);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(w.model->items().size(), 1u) << "a cancelled panel changes nothing";
}

// MARK: - Dragging out

TEST(GridDragOut, NothingIsWrittenUntilTheTargetAsksThenOneFilePerImage) {
    Window w;
    w.importImages(3);
    const auto items = w.model->items();
    // Two of the three items are selected, which leaves `items[2]` as the unselected tile for the
    // second drag.
    w.model->select(items[0]);
    w.model->extendSelection(items[1]);
    // Time in seconds, moved by hand, so the pause after a drag can be tested without waiting.
    double clock = 10;
    GridExportDraggingSource::Parts parts;
    parts.model = w.model.get();
    parts.clock = [&] { return clock; };
    parts.currentEstimate = [](const Item&, const ProcessParams&) { return std::optional<std::uint64_t>(1536); };
    QList<QUrl> dropped;
    int startedBeforeAsking = -1;
    bool draggingOutDuring = false;
    // Takes the place of the real drag loop and plays the target. It runs inside `beginDrag`, so
    // what it sees is noted in variables and checked after that call returns.
    parts.exec = [&](QDrag& drag) {
        auto* data = static_cast<PromisedFilesMimeData*>(drag.mimeData());
        // Must be read before `urls()`, because asking for the addresses is what starts the
        // exports.
        startedBeforeAsking = data->exportsStarted();
        draggingOutDuring = w.model->isDraggingOut();
        dropped = data->urls();
        return Qt::CopyAction;
    };
    GridExportDraggingSource source(parts);
    QWidget view;
    const auto thumbnails = [](const Item&) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return image;
    };

    // The drag starts on the second tile, yet the files come in the order of the list: `items[0]`
    // with index 0, then `items[1]` with index 1.
    source.beginDrag(items[1], ProcessParams(), &view, thumbnails);
    EXPECT_EQ(startedBeforeAsking, 0) << "nothing is encoded before the target asks";
    EXPECT_TRUE(draggingOutDuring);
    EXPECT_FALSE(w.model->isDraggingOut());
    ASSERT_EQ(dropped.size(), 2) << "a selected tile takes the selection";
    for (int i = 0; i < 2; ++i) {
        const auto path = localFilePath(dropped[i]);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->filename().string(), exportFilename(*items[std::size_t(i)], ProcessParams(), i));
        EXPECT_GT(fs::file_size(*path), 0u);
    }

    // The drag ended at 10, so the clock now reads 10.2 and clicks are still ignored. The next
    // step brings it to 10.31, and they count again.
    clock += 0.2;
    EXPECT_TRUE(source.ignoresClicks()) << "a click 0.2 s after the drag changes nothing";
    clock += 0.11;
    EXPECT_FALSE(source.ignoresClicks());

    // Dragging a tile outside the selection also moves the selection to it, so the two tiles
    // chosen before are no longer selected.
    source.beginDrag(items[2], ProcessParams(), &view, thumbnails);
    ASSERT_EQ(dropped.size(), 1) << "an unselected tile drags alone";
    EXPECT_EQ(w.model->selectedItems().size(), 1u);
    EXPECT_TRUE(w.model->isSelected(items[2]));
}

TEST(GridDragOut, BadgeAndCornerRadius) {
    Window w;
    w.importImages(2);
    const auto items = w.model->items();
    GridExportDraggingSource::Parts parts;
    parts.model = w.model.get();
    parts.cornerRadius = 60;
    parts.currentEstimate = [&](const Item& item, const ProcessParams&) -> std::optional<std::uint64_t> {
        // One of the two items has no estimate, so the same source can show the badge with a size
        // and without one.
        if (item.id() == items[1]->id()) return std::nullopt;
        return 2048;
    };
    GridExportDraggingSource source(parts);
    EXPECT_DOUBLE_EQ(source.cornerRadius(), 48) << "a radius of 60 is drawn as 48";
    EXPECT_EQ(source.dragBadgeText({items[0]}, ProcessParams()),
              QString::fromStdString(binaryString(2048)) + " JPEG");
    // A sum that leaves out an item would be too small, so one missing estimate drops the size and
    // leaves the format alone.
    EXPECT_EQ(source.dragBadgeText(items, ProcessParams()), "JPEG") << "an estimate is missing";

    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QImage picture = source.composeDragImage({red}, "JPEG", 1);
    ASSERT_EQ(picture.size(), QSize(96, 96));
    // The picture is 96 on each side, so a radius of 48 makes it a circle around (48, 48). The
    // point (3, 3) is about 64 from there and so outside; (48, 30) is 18 away and shows the
    // thumbnail.
    EXPECT_EQ(qAlpha(picture.pixel(3, 3)), 0) << "the corner is cut with radius 48";
    EXPECT_EQ(QColor(picture.pixel(48, 30)), QColor(Qt::red));
    // Saved for looking at by eye; no check depends on it.
    picture.save(QString::fromStdString((test::outputDir() / "drag-image.png").string()));
}

} // namespace
} // namespace pluff
