/*
 * Exercises how images enter and leave the model: files dropped to replace the list, file
 * addresses read from a pasteboard, the session that follows a drag over the window, and copies
 * put on the clipboard. Work that runs in the background is awaited by running the event loop
 * until a condition holds, while delays are driven by hand through manual timers, so exact limits
 * can be tested without real waiting. Clipboard writes are caught by a sink, and a gated encoder
 * holds a copy half done so that another can overtake it.
 */
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/ClipboardCopies.h"
#include "Pluff/Model/DragSession.h"
#include "Pluff/Model/ImportController.h"
#include "Pluff/Model/PasteboardFiles.h"
#include "Pluff/Model/ReplaceNotice.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Image/Vips.h"
#include "tests/Pluff/Model/ModelTestSupport.h"
#include "tests/Support/ManualTimers.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;
using namespace pluff;
using namespace pluff::test;
using namespace std::chrono_literals;

namespace {

// An item whose working copy holds a real image that came from `original`.
ItemPtr imageItem(const fs::path& original) {
    // An existing file is kept, so a test can prepare the original itself and still get an item
    // for it. The working copy is filled before the item is made.
    if (!fs::exists(original)) writeImage(original);
    auto copy = VolatileFileURL::makeForSource(original);
    fs::copy_file(original, copy->tmpURL());
    return Item::make(std::move(copy));
}

// Imported items are queued first and reach the list on the flush. Flushing here lets a test use
// the list straight away without running the event loop.
void fillList(Model& model, const std::vector<ItemPtr>& items) {
    for (const auto& item : items) model.enqueueImportedItem(item);
    model.flushImportedItems();
}

// Comparing ids checks both order and identity: an equal list holds the same items, not new ones
// made from the same files.
std::vector<Uuid> ids(const std::vector<ItemPtr>& items) {
    std::vector<Uuid> out;
    for (const auto& item : items) out.push_back(item->id());
    return out;
}

} // namespace

// MARK: - Replace drops and their undo

TEST(ReplaceDrop, EmptiesTheListUndoablyAndImportsTheDroppedFiles) {
    ModelFixture f;
    ScratchDir files;
    std::vector<ItemPtr> five;
    for (int i = 0; i < 5; ++i) five.push_back(scratchItem());
    fillList(*f.model, five);
    // Selecting the second item and extending to the fourth gives three selected items with the
    // second as anchor. Undo has to bring back all of this, not just the list.
    f.model->select(five[1]);
    f.model->extendSelection(five[3]);
    const auto before = f.model->listSnapshot();

    std::vector<fs::path> dropped;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        writeImage(files / name);
        dropped.push_back(files / name);
    }
    auto history = std::make_shared<EditHistory>();
    // The shared notice outlives a single test, so anything left showing by an earlier one is
    // hidden before the drop.
    ReplaceNotice::shared().dismiss();
    f.model->handleFileDrop(dropped, DropZone::replace, history);

    EXPECT_TRUE(f.model->items().empty()) << "the list empties at once";
    ASSERT_TRUE(ReplaceNotice::shared().replacedCount());
    EXPECT_EQ(*ReplaceNotice::shared().replacedCount(), 5);
    EXPECT_EQ(ReplaceNotice::message(5), "Replaced 5 images");
    EXPECT_EQ(history->undoActionName(), "Replace Images");
    // Waiting for three items alone is not enough. The import controllers must be gone too, so
    // that no import is still at work when undo swaps the list back.
    ASSERT_TRUE(runEventsUntil([&] { return f.model->items().size() == 3 && f.model->importControllers().empty(); }));
    const auto replacing = f.model->items();

    history->undo();
    EXPECT_EQ(ids(f.model->items()), ids(five));
    EXPECT_EQ(f.model->item()->id(), before.item->id());
    EXPECT_EQ(f.model->selectedItems().size(), 3u);
    EXPECT_EQ(f.model->selectionAnchor()->id(), five[1]->id());
    EXPECT_FALSE(ReplaceNotice::shared().replacedCount()) << "undoing hides the notice";
    ASSERT_TRUE(history->canRedo());

    // Redo puts back the very items that were imported, with the same ids, so the dropped files
    // are not imported a second time.
    history->redo();
    EXPECT_EQ(ids(f.model->items()), ids(replacing));
    history->undo();
    EXPECT_EQ(ids(f.model->items()), ids(five));
}

TEST(ReplaceDrop, NoticeUndoOnlyHidesWhenAnotherStepCameAfter) {
    ModelFixture f;
    fillList(*f.model, {scratchItem(), scratchItem()});
    auto history = std::make_shared<EditHistory>();
    ManualTimers timers;
    ReplaceNotice notice(timers);
    // The return value is the number of items removed, which is the number the notice shows. The
    // call also registers the undo step that the notice refers to.
    ASSERT_EQ(f.model->clearForReplacement(history), 2);
    notice.show(2, history);
    bool otherUndone = false;
    // This step now lies on top of the replacement. Undoing blindly from the notice would take
    // back the crop instead, so the notice must see that its own step is no longer next and merely
    // hide.
    history->registerUndo([&] { otherUndone = true; }, "Crop");
    notice.undo();
    EXPECT_FALSE(otherUndone);
    EXPECT_TRUE(f.model->items().empty());
    EXPECT_FALSE(notice.replacedCount());

    // With the replacement next, the notice's Undo takes it back.
    notice.show(2, history);
    // Emptying the history removes both earlier steps, which leaves the next replacement as the
    // top one. The notice is shown again afterwards so that it refers to that new step.
    history->clear();
    fillList(*f.model, {scratchItem()});
    ASSERT_EQ(f.model->clearForReplacement(history), 1);
    notice.show(1, history);
    notice.undo();
    EXPECT_EQ(f.model->items().size(), 1u);
}

TEST(ReplaceDrop, EmptyListAndDragOutAndNoHistory) {
    ModelFixture f;
    auto history = std::make_shared<EditHistory>();
    EXPECT_EQ(f.model->clearForReplacement(history), 0) << "nothing to remove";
    EXPECT_FALSE(history->canUndo());

    fillList(*f.model, {scratchItem()});
    f.model->setDraggingOut(true);
    // The path need not exist, because the drop has to be turned away before the list is emptied.
    // If the order were reversed, the one item would be gone here.
    f.model->handleFileDrop({"/nonexistent/a.jpg"}, DropZone::replace, history);
    EXPECT_EQ(f.model->items().size(), 1u) << "a drop during a drag-out is ignored";
    f.model->setDraggingOut(false);

    EXPECT_EQ(f.model->clearForReplacement({}), 1) << "without a history it still empties the list";
    EXPECT_TRUE(f.model->items().empty());
}

TEST(ReplaceNotice, HidesFiveSecondsAfterTheLastShow) {
    ManualTimers timers;
    ReplaceNotice notice(timers);
    int changes = 0;
    QObject::connect(&notice, &ReplaceNotice::changed, [&] { ++changes; });
    notice.show(4, {});
    // Three seconds in, the second show starts the five seconds again. The first period would have
    // ended at 5000 ms, but the notice is still there at 3000 + 4999 = 7999 ms and goes at 8000
    // ms.
    timers.advance(3000ms);
    notice.show(2, {});
    EXPECT_EQ(*notice.replacedCount(), 2) << "counts are replaced, not added";
    timers.advance(4999ms);
    EXPECT_TRUE(notice.replacedCount());
    timers.advance(1ms);
    EXPECT_FALSE(notice.replacedCount());
    const int seen = changes;
    notice.dismiss();
    EXPECT_EQ(changes, seen) << "dismissing a hidden notice announces nothing";
}

// MARK: - Pasteboard file lists

TEST(PasteboardFiles, LocalFilesOnlyByteForByte) {
    QMimeData data;
    // The byte 0xFF is never valid in UTF-8, and '#' and '%' have a meaning of their own in a URL.
    // A path that went through plain text or an unescaped URL would come back changed.
    const fs::path odd = std::string("/tmp/odd \xFF name #1 100%.jpg");
    data.setUrls({fileURL("/tmp/with space.jpg"), QUrl("https://example.com/a.jpg"), fileURL(odd),
                  QUrl::fromLocalFile("/tmp/hash#tag.png")});
    const auto files = fileURLs(data);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], fs::path("/tmp/with space.jpg"));
    EXPECT_EQ(files[1], odd);
    EXPECT_EQ(files[2], fs::path("/tmp/hash#tag.png"));
    // The second argument caps the result: three local files are present and two are returned.
    EXPECT_EQ(filenameURLs(data, 2).size(), 2u);

    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/a.jpg")});
    // The text looks like a local path, yet it must not be used as a fallback when none of the
    // URLs is a local file.
    remote.setText("/tmp/a.jpg");
    EXPECT_TRUE(fileURLs(remote).empty()) << "web addresses and text are refused";
}

TEST(PasteboardFiles, OddNamesImport) {
    ModelFixture f;
    ScratchDir dir;
    std::vector<fs::path> paths{dir / "with space.jpg", dir / "hash#1.jpg", dir / "100%.jpg",
                                dir / std::string("byte\xFF.jpg")};
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : paths) {
        writeImage(path);
        urls.push_back(fileURL(path));
    }
    data.setUrls(urls);
    // This takes the pasteboard reading through to a real import. A name damaged on the way would
    // point at no file, and the list would never reach four items.
    f.model->handlePreviewDrop(fileURLs(data));
    ASSERT_TRUE(runEventsUntil([&] { return f.model->items().size() == paths.size(); }));
}

// MARK: - The drag-in session

namespace {

// The session gets plain pointers to the model, queue and timers. It is declared last so that it
// is destroyed first, while those still exist.
struct SessionRig {
    ModelFixture f;
    ManualTimers timers;
    OperationQueue queue{2, QualityOfService::userInteractive};
    double clock = 100;
    std::mutex lock;
    std::vector<fs::path> carded;
    std::unique_ptr<DragSession> session;

    SessionRig() {
        DragSession::Environment environment;
        environment.model = f.model.get();
        environment.queue = &queue;
        environment.timers = &timers;
        environment.clock = [this] { return clock; };
        environment.makeCard = [this](const fs::path& path) -> std::optional<Image> {
            // Cards may be made on the queue's threads, two at a time, so the record of paths is
            // guarded.
            std::lock_guard guard(lock);
            carded.push_back(path);
            // Two by two pixels with four channels take 16 bytes, which is the 4 * 4 given here.
            return Image::fromPixels(std::vector<std::uint8_t>(4 * 4, 255), {2, 2});
        };
        session = std::make_unique<DragSession>(std::move(environment));
    }
    void advance(std::chrono::milliseconds step) {
        // The clock counts seconds and the timers milliseconds. The clock moves first, so that a
        // timer callback which reads it sees the time at which it fires.
        clock += step.count() / 1000.0;
        timers.advance(step);
    }
};

} // namespace

TEST(DragSession, CountsTenFilesWithThreeStaggeredCards) {
    SessionRig rig;
    ScratchDir dir;
    DraggedContent content;
    // Files are handed over in reverse, img9 to img0, yet the first card comes from img0. The
    // cards thus follow the names and not the order of the drag.
    for (int i = 9; i >= 0; --i) {
        const fs::path file = dir / ("img" + std::to_string(i) + ".jpg");
        std::ofstream(file) << "x"; // counted by name; never opened but for a card
        content.files.push_back(file);
    }
    // A file that is not an image rides along, so a count of ten also shows that it was left out.
    std::ofstream(dir / "notes.txt") << "x";
    content.files.push_back(dir / "notes.txt");
    rig.session->enter(DropTarget::sidebar, content);
    EXPECT_TRUE(rig.session->isTargeted());
    EXPECT_EQ(rig.session->title(), "Drop Images Here");
    ASSERT_TRUE(runEventsUntil([&] { return rig.session->importCount() == 10; }));
    EXPECT_EQ(rig.session->title(), "Import 10 Images");
    ASSERT_EQ(rig.carded.size(), 3u);
    EXPECT_EQ(rig.carded[0].filename(), "img0.jpg");
    EXPECT_EQ(rig.carded[2].filename(), "img2.jpg");

    EXPECT_EQ(rig.session->images().size(), 1u) << "the first card at once";
    // One card shows from the start, the second after 119 + 1 = 120 ms and the third after 240 ms.
    // The check at 119 ms pins the lower side of the delay.
    rig.advance(119ms);
    EXPECT_EQ(rig.session->images().size(), 1u);
    rig.advance(1ms);
    EXPECT_EQ(rig.session->images().size(), 2u) << "the next 0.12 s later";
    rig.advance(120ms);
    EXPECT_EQ(rig.session->images().size(), 3u);
}

TEST(DragSession, WalksFoldersDepthFirstSkippingHiddenAndLinkedFolders) {
    ScratchDir dir;
    // The walk should find three images. Within b, "2.png" sorts before the folder "a", whose
    // content comes in its place, and b as a whole comes before c.jpg although c.jpg is passed
    // first.
    for (const char* name : {"b/2.png", "b/a/1.png", "c.jpg", "b/.hidden.jpg", "other/x.jpg"}) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name) << "x";
    }
    // The link sits inside a walked folder and leads to an image. Following it would raise the
    // count to four, and links in general could lead a walk round in circles.
    fs::create_directory_symlink(dir / "other", dir / "b" / "link");
    std::vector<fs::path> cards;
    const auto walk = walkDraggedImages(
        {dir / "c.jpg", dir / "b"}, 3, [](const fs::path&) { return std::optional<Image>(Image()); },
        [&](Image) {}, [] { return false; });
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->count, 3);
    std::vector<fs::path> order;
    // The card maker doubles as a probe here: it notes each path it is offered and returns no
    // card. This reveals the order of the walk, which the result itself does not hold.
    walkDraggedImages({dir / "c.jpg", dir / "b"}, 3,
                      [&](const fs::path& path) {
                          order.push_back(path);
                          return std::optional<Image>();
                      },
                      [&](Image) {}, [] { return false; });
    ASSERT_EQ(order.size(), 3u) << "a file whose card fails still counts and the next one is tried";
    EXPECT_EQ(order[0], dir / "b" / "2.png");
    EXPECT_EQ(order[1], dir / "b" / "a" / "1.png");
    EXPECT_EQ(order[2], dir / "c.jpg");
}

TEST(DragSession, ZonesAndLeavingBriefly) {
    SessionRig rig;
    rig.session->enter(DropTarget::sidebar, {});
    // The sidebar splits at one third of its height: 99.9 of 300 lies just below and replaces,
    // while 100 of 300 is the limit itself and adds.
    rig.session->updateSidebarZone(99.9, 300);
    EXPECT_EQ(rig.session->zone(), DropZone::replace);
    rig.session->updateSidebarZone(100, 300);
    EXPECT_EQ(rig.session->zone(), DropZone::add) << "exactly one third adds";
    // The zone goes back to replace first, so that the later check over the preview sees a real
    // change to add.
    rig.session->updateSidebarZone(10, 300);

    const long long generation = rig.session->generation();
    // Leaving does not end the drag at once but starts a short wait. Entering the other target 40
    // ms later falls within it, so the session and its generation number carry on.
    rig.session->exit(DropTarget::sidebar);
    rig.advance(40ms);
    rig.session->enter(DropTarget::preview, {});
    EXPECT_EQ(rig.session->generation(), generation) << "the same drag goes on";
    EXPECT_EQ(rig.session->zone(), DropZone::add) << "over the preview a drop adds";
    // By now 140 ms have passed since the exit, well beyond the wait. The session is still
    // targeted, which shows that entering the preview cancelled the pending end.
    rig.advance(100ms);
    EXPECT_TRUE(rig.session->isTargeted());

    // Enter and exit events of two targets can arrive in either order. An exit counts only if it
    // names the target the drag is over now, which is the preview.
    rig.session->exit(DropTarget::sidebar); // a late exit from the catcher already left
    rig.advance(100ms);
    EXPECT_TRUE(rig.session->isTargeted());
    rig.session->exit(DropTarget::preview);
    // No target is entered this time, and 51 ms is enough for the wait to run out.
    rig.advance(51ms);
    EXPECT_FALSE(rig.session->isTargeted());
}

TEST(DragSession, SettlesOnTheEmptyListAndHandsOff) {
    SessionRig rig;
    ScratchDir dir;
    std::ofstream(dir / "a.jpg") << "x";
    rig.session->enter(DropTarget::sidebar, {{dir / "a.jpg"}, {}, false});
    ASSERT_TRUE(runEventsUntil([&] { return rig.session->images().size() == 1; }));
    rig.session->drop();
    EXPECT_TRUE(rig.session->isSettling());
    // Once dropped, the cards take their places in the pile instead of the fan.
    EXPECT_EQ(rig.session->placements(), pileCardPlacements(1));
    rig.advance(200ms); // no import runs: the hand-off starts at once
    EXPECT_TRUE(rig.session->isHandingOff());
    // Times run on from the drop: the hand-off has begun by 200 ms, settling is over by 400 ms,
    // and by 650 ms the hand-off has ended and the cards are released.
    rig.advance(200ms);
    EXPECT_FALSE(rig.session->isSettling());
    rig.advance(250ms);
    EXPECT_FALSE(rig.session->isHandingOff());
    EXPECT_TRUE(rig.session->images().empty());
}

TEST(DragCardPlacements, FanAndPile) {
    const auto fan = fannedCardPlacements(3);
    ASSERT_EQ(fan.size(), 3u);
    EXPECT_EQ(fan[0], (DragCardPlacement{7, 1, 6, 0}));
    EXPECT_EQ(fan[2], (DragCardPlacement{0, -2, -1.5, 2}));
    const auto pile = pileCardPlacements(3);
    EXPECT_EQ(pile[0], (DragCardPlacement{5, 4, 3.2, 0}));
    EXPECT_EQ(pile[2], (DragCardPlacement{0, 0, 0, 2}));
    // Five cards asked for still give three placements, the same limit as the number of cards a
    // session makes.
    EXPECT_EQ(fannedCardPlacements(5).size(), 3u);
}

// MARK: - Clipboard copies

namespace {

// Catches what would be put on the clipboard while it lives. The sink holds a pointer to this
// object, so the destructor must take it out again before the memory goes.
struct ClipboardCapture {
    struct Write {
        QStringList formats;
        QByteArray bytes;
        std::string mimeType;
        QList<QUrl> urls;
        QByteArray copiedFiles;
    };
    std::vector<Write> writes;
    ClipboardCapture() {
        installClipboardSink([this](std::unique_ptr<QMimeData> data, const ClipboardPayload& payload) {
            // The mime data belongs to the callback and is destroyed when it returns, so the parts
            // the tests look at are copied out here.
            writes.push_back({data->formats(), data->data(QString::fromStdString(payload.mimeType)), payload.mimeType,
                              data->urls(), data->data(copiedFilesMimeType)});
        });
    }
    ~ClipboardCapture() { installClipboardSink({}); }
};

// An encoder that waits until the test lets it go.
class GatedEncoder final : public ExportEncoder {
public:
    std::mutex lock;
    std::condition_variable opened;
    // Once released the gate stays open. The second processed copy in the same test therefore
    // encodes without waiting.
    bool open = false;
    void release() {
        std::lock_guard guard(lock);
        open = true;
        opened.notify_all();
    }
    void prepareAnalyses(Item&) override {}
    // Returning nothing from the cache forces each copy through encode, where it can be held.
    ExportEncodingPtr cachedEncoding(const ExportItem&, const ExportBatch&) override { return nullptr; }
    // The function passed last is ignored, so a copy that has been overtaken still runs to its end
    // and delivers a result.
    ExportEncodingPtr encode(const ExportItem&, const ExportBatch&, const std::function<bool()>&) override {
        std::unique_lock guard(lock);
        // The condition is checked under the lock, so neither a release that came before the wait
        // nor a spurious wake-up can upset the test.
        opened.wait(guard, [this] { return open; });
        auto encoding = std::make_shared<ExportEncoding>();
        encoding->data = {1, 2, 3};
        return encoding;
    }
    void storeEncoding(const ExportEncodingPtr&, const ExportItem&, const ExportBatch&) override {}
};

// Notes the order of calls about single items. A missing encoding is recorded as "none", to tell a
// failed copy from one with a result.
struct RecordingEstimates final : ExportEstimates {
    std::vector<std::string> calls;
    void beginExportHold() override {}
    void endExportHold() override {}
    void markExternal(const Item&) override { calls.push_back("mark"); }
    void releaseExternal(const Item&) override { calls.push_back("release"); }
    void takeExportResult(const Item&, const ExportEncodingPtr& encoding) override {
        calls.push_back(encoding ? "result" : "none");
    }
};

} // namespace

TEST(ClipboardCopies, OriginalOffersBytesAndANamedFileReplacedByTheNextCopy) {
    ModelFixture f;
    ScratchDir dir;
    ClipboardCapture capture;
    const auto item = imageItem(dir / "photo.jpg");
    f.model->copyOriginal(item);
    ASSERT_EQ(capture.writes.size(), 1u);
    const auto& write = capture.writes[0];
    EXPECT_EQ(write.mimeType, "image/jpeg");
    std::ifstream in(dir / "photo.jpg", std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(write.bytes.toStdString(), original);
    ASSERT_EQ(write.urls.size(), 1u);
    const fs::path file = write.urls[0].toLocalFile().toStdString();
    EXPECT_EQ(file.filename(), "photo.jpg");
    // The file lies two levels down, as clipboard-, an id, then photo.jpg. The unique folder lets
    // the file keep its plain name even when several copies share it.
    EXPECT_EQ(file.parent_path().parent_path(), Folders::tempDir());
    const std::string folder = file.parent_path().filename().string();
    EXPECT_EQ(folder.rfind("clipboard-", 0), 0u);
    // The prefix "clipboard-" is ten characters long, so the id starts at position 10.
    EXPECT_TRUE(Uuid::isValid(folder.substr(10)));
    // The address after the newline is the percent-encoded form, so names with spaces or odd bytes
    // stay in one piece.
    EXPECT_EQ(write.copiedFiles, "copy\n" + write.urls[0].toEncoded());
    EXPECT_TRUE(fs::exists(file));

    const auto orphan = Item::make(VolatileFileURL::makeScratch("png"));
    writeImage(orphan->volatileURL()->tmpURL());
    // Copying again is what retires the first copy's folder. The removal may come a little later,
    // which is why the last check waits for it.
    f.model->copyOriginal(orphan);
    ASSERT_EQ(capture.writes.size(), 2u);
    EXPECT_EQ(capture.writes[1].urls[0].fileName().toStdString(),
              orphan->volatileURL()->tmpURL().filename().string())
        << "without an original the working copy's name";
    EXPECT_TRUE(runEventsUntil([&] { return !fs::exists(file.parent_path()); })) << "the previous folder goes";
}

TEST(ClipboardCopies, ProcessedCopySupersededByAnOriginal) {
    ScratchDir scratch;
    ClipboardCapture capture;
    OperationQueue queue(1, QualityOfService::userInitiated);
    auto encoder = std::make_shared<GatedEncoder>();
    auto estimates = std::make_shared<RecordingEstimates>();
    coreApp();
    // The model is built by hand because the queue, the encoder and the estimator all have to be
    // replaced. It is declared after the queue, so it is destroyed before it.
    Model::Options options;
    options.presetsFile = scratch / "presets.json";
    options.settings = std::make_shared<QSettings>(QString::fromStdString((scratch / "s.ini").string()),
                                                   QSettings::IniFormat);
    options.exportServices.queue = &queue;
    options.exportServices.estimates = estimates;
    options.makeEncoder = [encoder](const ProcessParams&) { return encoder; };
    Model model(std::move(options));
    const auto a = imageItem(scratch / "a.jpg");
    const auto b = imageItem(scratch / "b.jpg");

    // The gate is closed, so this copy stays in the encoder. The busy state and the "mark" call
    // can be checked at once, as both happen before the encoding ends.
    model.copyProcessed(a, ProcessParams());
    EXPECT_TRUE(model.copyingCompressed());
    EXPECT_EQ(model.copyingItem(), a);
    EXPECT_EQ(estimates->calls, std::vector<std::string>{"mark"});
    model.copyOriginal(b);
    EXPECT_FALSE(model.copyingCompressed()) << "cleared at once";
    EXPECT_FALSE(model.copyingItem());
    ASSERT_EQ(capture.writes.size(), 1u);

    encoder->release();
    // The two calls are "mark" and then "result". The work done for the overtaken copy is not
    // wasted, although its bytes must not replace b on the clipboard.
    ASSERT_TRUE(runEventsUntil([&] { return estimates->calls.size() == 2; }));
    EXPECT_EQ(estimates->calls[1], "result") << "A's encoding still reaches the estimator";
    EXPECT_EQ(capture.writes.size(), 1u) << "B stays on the clipboard";
    EXPECT_EQ(capture.writes[0].urls[0].fileName(), "b.jpg");

    // Not superseded: the encoded bytes go to the clipboard as the output format.
    model.copyProcessed(a, ProcessParams());
    ASSERT_TRUE(runEventsUntil([&] { return capture.writes.size() == 2; }));
    EXPECT_EQ(capture.writes[1].mimeType, "image/jpeg");
    EXPECT_EQ(capture.writes[1].bytes, QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(capture.writes[1].urls[0].fileName(), "a.jpg");
    EXPECT_FALSE(model.copyingCompressed());
}

TEST(ClipboardCopies, FileNames) {
    // The part after the last slash is kept and then trimmed, giving "My: photo\1.jpg". Colons and
    // backslashes are ordinary characters in a name and stay. If nothing is left, as with blanks
    // or a trailing slash, the name becomes "image" with the given extension.
    EXPECT_EQ(clipboardFileName("  dir/ My: photo\\1.jpg \n", "jpg"), "My: photo\\1.jpg");
    EXPECT_EQ(clipboardFileName("   ", "png"), "image.png");
    EXPECT_EQ(clipboardFileName("a/", "img"), "image.img");
}
