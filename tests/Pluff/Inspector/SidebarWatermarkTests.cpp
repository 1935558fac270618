/*
 * Tests the watermark section of the sidebar with its tile strip, position preview, pickers and
 * image drops. A WatermarkFixture joins what the section works on: settings in a scratch ini file,
 * the shared store of image files, and a controller holding the current image. A typical test
 * stores WatermarksParams, builds the section, acts on it through methods, clicks, keys, signals
 * or drops, and reads the settings back. The image store is shared between fixtures, so file
 * counts are compared with an earlier count. Dropped images load after the drop returns, and a
 * test has to settle on the drop before it checks the result.
 */
#include "Pluff/Inspector/Widgets/SidebarWatermark.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/RenameTokenEditor.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Inspector/Widgets/TemplateTagFields.h"
#include "Pluff/Inspector/Widgets/WatermarkNumberField.h"
#include "Pluff/Inspector/Widgets/WatermarkPickers.h"
#include "Pluff/Inspector/Widgets/WatermarkPreview.h"
#include "Pluff/Inspector/Widgets/WatermarkStrip.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/ImageDrop.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Items/WorkingCopy.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Watermark/WatermarkFonts.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pluff {
namespace {

namespace fs = std::filesystem;

QByteArray pngBytes(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    // QBuffer writes straight into bytes, so the array holds the whole PNG when save() returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct WatermarkFixture {
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    // Stored settings are read with the shared store (the run's scratch home).
    Watermarks& store = Watermarks::shared();
    ItemController items;
    // Has to stay after defaults: its initialiser calls clear(), which already loads and stores
    // settings through them.
    bool cleared = (clear(), true);

    // Settings without any watermark (the defaults hold a switched-off text watermark).
    void clear() { store_(WatermarksParams{}); }

    WatermarksParams stored() const { return loadStoredSettings(defaults).watermarks; }
    // Writes the watermark part of the settings and keeps the rest; the member store is the
    // image-file store, a different thing.
    void store_(const WatermarksParams& watermarks) {
        ProcessParams settings = loadStoredSettings(defaults);
        settings.watermarks = watermarks;
        storeSettings(defaults, settings);
    }
    std::size_t imageFiles() const {
        std::error_code error;
        // With the error_code form a missing folder counts as 0 files instead of throwing.
        fs::directory_iterator files(store.folder(), error);
        return error ? 0 : std::size_t(std::distance(files, fs::directory_iterator()));
    }
    fs::path file(const std::string& name, const QByteArray& bytes) {
        test::writeFile(dir / name, bytes.toStdString());
        return dir / name;
    }
    // The current image: a PNG of this width.
    void showItem(int width) {
        auto item = Item::make(VolatileFileURL::makeScratch("png"));
        // The pixels are not set, so only the size of this image means something to a test; the
        // width is what pixel and percent insets are converted with.
        QImage(width, 10, QImage::Format_RGB32).save(QString::fromStdString(item->volatileURL()->tmpURL().string()));
        items.setItem(item);
    }
    // The section, open, alone in a 320 × 700 window that is not shown yet.
    SidebarWatermark* openSection(QWidget& window) {
        auto* layout = new QVBoxLayout(&window);
        auto* section = new SidebarWatermark(&defaults, nullptr, &items, &store);
        // The key comes from the section itself, so the open state is stored after construction
        // and before the tests show the window.
        defaults.setValue(section->expansionKey(), true);
        layout->addWidget(section);
        window.resize(320, 700);
        return section;
    }
    // Returns the new watermark's id. The section sees nothing of it until the caller passes the
    // params to store_(), though the image store has been handed the bytes already.
    std::string addImage(WatermarksParams& watermarks, const std::string& name, QColor colour = Qt::red) {
        const QByteArray png = pngBytes(8, 8, colour);
        return watermarks.addImageWatermark(
            std::span(reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size())), name,
            std::nullopt, store);
    }
};

void settle() {
    for (int i = 0; i < 4; ++i) test::widgetsApp().processEvents();
}

// Waits for the loads a drop started and the actions they queue.
void settle(const ImageDrop& drop) {
    // Waits about 500 * 5 ms = 2.5 s at most and leaves as soon as nothing is loading. After a
    // timeout it goes on, and the caller's expectation reports the failure.
    for (int i = 0; i < 500 && drop.loadsInFlight() > 0; ++i) QTest::qWait(5);
    settle();
}

QStringList menuItems(QMenu* menu) {
    // Marks disabled entries with " (off)" and separators with a dash, so one list comparison
    // covers titles, order and state.
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return items;
}

QAction* menuItem(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

// The caller owns the result; the tests wrap it in a unique_ptr.
QMimeData* fileDrop(const fs::path& path) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    return data;
}

const QStringList textRows{"Watermarks", "Text", "Font", "Weight", "Size", "Inset", "Position", "Opacity"};
const QStringList imageRows{"Watermarks", "Size", "Inset", "Position", "Opacity"};

TEST(SidebarWatermark, EmptySettingsShowAnEmptyImageSlotThatAnImageFills) {
    WatermarkFixture f;
    SidebarWatermark section(&f.defaults, nullptr, &f.items, &f.store);
    EXPECT_EQ(section.expansionKey(), inspectorSectionExpandedKey("Watermark"));
    EXPECT_EQ(section.rowTitles(), imageRows);
    ASSERT_EQ(section.strip()->tiles().size(), 1u);
    WatermarkTile* slot = section.strip()->tiles()[0];
    EXPECT_TRUE(slot->isEmptySlot());
    EXPECT_TRUE(slot->isSelected());
    EXPECT_EQ(slot->toolTip(), "Click or drop an image");
    EXPECT_NE(section.strip()->addTile(), nullptr);
    EXPECT_TRUE(f.stored().watermarks.empty()) << "the new slot lives in memory until its first edit";
    EXPECT_EQ(menuItems(slot->makeContextMenu()), QStringList{"Replace…"}) << "an empty slot offers only Replace";
    // Kept to show below that the stored watermark is this same slot, filled, and not a new one.
    const std::string slotId = slot->watermark().id;
    section.strip()->setFocus();
    section.strip()->deleteSelected();
    EXPECT_TRUE(f.stored().watermarks.empty()) << "Delete on an empty slot does nothing";

    // A click on the empty slot opens the image panel at once; the chosen file fills it.
    const fs::path logo = f.file("logo.png", pngBytes(40, 20, Qt::blue));
    int panels = 0;
    // The replacement panel calls done before it returns, so the click below finishes the whole
    // choice and no event loop is needed.
    setWatermarkImagePanel([&](QWidget*, std::function<void(std::optional<QString>)> done) {
        ++panels;
        done(QString::fromStdString(logo.string()));
    });
    QTest::mouseClick(slot, Qt::LeftButton, {}, slot->square().center().toPoint());
    // The replacement captures locals by reference and is installed for the whole process, so it
    // is taken out right after the click.
    setWatermarkImagePanel({});
    EXPECT_EQ(panels, 1);
    const WatermarksParams after = f.stored();
    ASSERT_EQ(after.watermarks.size(), 1u);
    EXPECT_EQ(after.watermarks[0].id, slotId);
    EXPECT_EQ(after.watermarks[0].kind, WatermarkKind::image);
    EXPECT_EQ(after.watermarks[0].imageName, "logo.png");
    EXPECT_TRUE(after.watermarks[0].enabled);
    EXPECT_TRUE(after.enabled) << "the section turns on";
    EXPECT_FALSE(section.strip()->tiles()[0]->isEmptySlot());
    EXPECT_EQ(section.strip()->tiles()[0]->toolTip(), "logo.png, Bottom Right. Click to replace the image.");
}

// The picture is drawn on the main thread: a section that is not shown (collapsed, or its window
// not yet open) leaves it for when it appears, so that a launch does not wait for it.
TEST(SidebarWatermark, ThePositionPictureIsRenderedWhenItCanBeSeen) {
    WatermarkFixture f;
    f.showItem(1600);
    QWidget window;
    SidebarWatermark* section = f.openSection(window);
    settle();
    EXPECT_TRUE(section->preview()->picture().isNull()) << "rendered while hidden";
    window.show();
    settle();
    EXPECT_FALSE(section->preview()->picture().isNull());

    window.hide();
    // The item is the same one; the signal alone marks the picture as out of date.
    emit f.items.itemChanged();
    settle();
    // cacheKey() names the image data, so a new rendering gets a new key even with equal pixels.
    // It is read after the hidden section had its events: a rendering made too early would already
    // be in before, and the last check would fail.
    const qint64 before = section->preview()->picture().cacheKey();
    window.show();
    settle();
    EXPECT_NE(section->preview()->picture().cacheKey(), before) << "the change made while hidden shows";
}

TEST(SidebarWatermark, AddingTextSelectsItsDefaultTextInTheFocusedField) {
    WatermarkFixture f;
    QWidget window;
    SidebarWatermark* section = f.openSection(window);
    window.show();
    // hasFocus() holds only in the active window, so the focus checks below depend on this.
    QApplication::setActiveWindow(&window);
    settle();

    section->addText();
    settle();
    const WatermarksParams watermarks = f.stored();
    ASSERT_EQ(watermarks.watermarks.size(), 1u);
    const WatermarkParams& text = watermarks.watermarks[0];
    EXPECT_EQ(text.text, "© " + fullUserName());
    EXPECT_EQ(section->selectedId(), text.id);
    EXPECT_EQ(section->rowTitles(), textRows);
    RenameTokenTextView* view = section->textEditor()->textView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->textCursor().selectedText(), QString::fromStdString(text.text)) << "the whole text selected";

    // Typing replaces it; the text is stored as typed.
    QTest::keyClicks(view, "Ana");
    EXPECT_EQ(f.stored().watermarks[0].text, "Ana");
    EXPECT_EQ(section->strip()->tiles()[0]->toolTip(), "“Ana”, Bottom Right");

    // Clicking the text tile again selects it and focuses the field.
    view->clearFocus();
    WatermarkTile* tile = section->strip()->tiles()[0];
    // The focus was taken away above, so the last check shows that this click gave it back.
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->square().center().toPoint());
    settle();
    EXPECT_TRUE(view->hasFocus());
}

TEST(SidebarWatermark, SizeInsetOpacityAndPosition) {
    WatermarkFixture f;
    WatermarksParams watermarks;
    watermarks.addTextWatermark(std::nullopt, f.store);
    f.store_(watermarks);
    SidebarWatermark section(&f.defaults, nullptr, &f.items, &f.store);
    // Loads the settings anew on each call, so the checks see what was stored and not what a
    // widget shows.
    auto edited = [&] { return f.stored().watermarks[0]; };

    // Sizes are kept within 1 to 100: 150 becomes 100 and 0 becomes 1. The field is cleared first
    // because keyClicks() adds to the text that is there.
    for (auto [typed, stored] : {std::pair{"150", 100.0}, std::pair{"0", 1.0}, std::pair{"35", 35.0}}) {
        section.sizeField()->clear();
        QTest::keyClicks(section.sizeField(), typed);
        EXPECT_EQ(edited().size, stored) << typed;
    }

    struct UnitCase {
        const char* name;
        std::optional<int> imageWidth;
        double inset;
        WatermarkInsetUnit from;
        double expected;
    };
    // Pixels to percent is inset / width * 100, held within 1 to 50: 2000 / 1000 gives 200 and is
    // cut to 50, 10 / 4000 gives 0.25 and is raised to 1. Without an image the answer is a fixed 2
    // %, since 500 px of 1600 would be 31.25; percent to pixels does take 1600, so 5 % is 80.
    for (const UnitCase& c : {UnitCase{"2000 px on 1000 px is the percent maximum", 1000, 2000, WatermarkInsetUnit::pixels, 50},
                              UnitCase{"10 px on 4000 px is 1 %, not 0", 4000, 10, WatermarkInsetUnit::pixels, 1},
                              UnitCase{"no image: 2 %", std::nullopt, 500, WatermarkInsetUnit::pixels, 2},
                              UnitCase{"no image: percent of 1600 px", std::nullopt, 5, WatermarkInsetUnit::percent, 80}}) {
        if (c.imageWidth) f.showItem(*c.imageWidth);
        else f.items.setItem(nullptr);
        WatermarkParams w = edited();
        w.inset = c.inset;
        w.insetUnit = c.from;
        section.setSelectedWatermark(w);
        const auto to = c.from == WatermarkInsetUnit::pixels ? WatermarkInsetUnit::percent : WatermarkInsetUnit::pixels;
        emit section.unitPicker()->selectionChosen(int(to));
        EXPECT_EQ(edited().inset, c.expected) << c.name;
        EXPECT_EQ(edited().insetUnit, to) << c.name;
        EXPECT_EQ(section.insetField()->text(), QString::number(c.expected)) << c.name;
    }
    // The last case above left the unit at pixels; in percent, 60 would be over the maximum of 50.
    section.insetField()->clear();
    QTest::keyClicks(section.insetField(), "60");
    EXPECT_EQ(edited().inset, 60) << "a pixel inset of up to 2000 (typed 6, 60)";

    for (auto [opacity, text] : {std::pair{0.555, "55%"}, std::pair{1.0, "100%"}}) {
        // The stored opacity keeps its full value, while the label cuts the fraction off: 0.555
        // reads 55% and not 56%.
        emit section.opacitySlider()->valueMoved(opacity);
        EXPECT_EQ(edited().opacity, opacity);
        EXPECT_EQ(section.opacityText()->text(), text);
    }

    const WatermarkParams before = edited();
    emit section.preview()->locationChosen(WatermarkLocation::middleCenter);
    WatermarkParams expected = before;
    expected.location = WatermarkLocation::middleCenter;
    EXPECT_EQ(edited(), expected) << "a click changes only the place";
    EXPECT_EQ(section.preview()->caption()->text(), "Center");
}

TEST(SidebarWatermark, RemovingKeepsTheLastImageWatermarkAsAnEmptySlot) {
    WatermarkFixture f;
    WatermarksParams watermarks;
    const std::string first = f.addImage(watermarks, "a.png");
    f.store_(watermarks);
    SidebarWatermark section(&f.defaults, nullptr, &f.items, &f.store);
    const std::size_t files = f.imageFiles();

    // The only image watermark is emptied instead of erased: it keeps its id, gets a new imageId
    // and loses its file, and the section switches off.
    section.remove(first);
    WatermarksParams after = f.stored();
    ASSERT_EQ(after.watermarks.size(), 1u);
    EXPECT_EQ(after.watermarks[0].id, first);
    EXPECT_TRUE(after.watermarks[0].imageName.empty());
    EXPECT_NE(after.watermarks[0].imageId, watermarks.watermarks[0].imageId);
    EXPECT_EQ(f.imageFiles(), files - 1) << "its file is gone";
    EXPECT_FALSE(after.enabled);
    EXPECT_TRUE(section.strip()->tiles()[0]->isEmptySlot());

    // With two image watermarks one goes for good; the last placed one is edited next.
    watermarks = f.stored();
    watermarks.watermarks.clear();
    const std::string a = f.addImage(watermarks, "a.png");
    const std::string b = f.addImage(watermarks, "b.png", Qt::green);
    watermarks.addTextWatermark(std::nullopt, f.store);
    f.store_(watermarks);
    // The removed one has to be the edited one, so that the section must pick a successor: of b
    // and the text, the text was placed last.
    section.select(a);
    section.remove(a);
    after = f.stored();
    ASSERT_EQ(after.watermarks.size(), 2u);
    EXPECT_EQ(after.watermarks[0].id, b);
    EXPECT_EQ(f.imageFiles(), files) << "the first went, a and b came, a went";
    EXPECT_EQ(section.selectedId(), after.watermarks[1].id) << "the last placed watermark";
}

TEST(SidebarWatermark, FivePlacedLeaveNoAddTileAndNoDuplicate) {
    WatermarkFixture f;
    WatermarksParams watermarks;
    for (int i = 0; i < 4; ++i) watermarks.addTextWatermark(std::nullopt, f.store);
    const std::string image = f.addImage(watermarks, "logo.png");
    f.store_(watermarks);
    SidebarWatermark section(&f.defaults, nullptr, &f.items, &f.store);
    EXPECT_EQ(section.strip()->tiles().size(), 5u);
    EXPECT_EQ(section.strip()->addTile(), nullptr);
    for (WatermarkTile* tile : section.strip()->tiles()) {
        const QString replace = tile->watermark().kind == WatermarkKind::text ? "Replace with Image…" : "Replace…";
        EXPECT_EQ(menuItems(tile->makeContextMenu()), (QStringList{replace, "Duplicate (off)", "—", "Remove"}));
    }
    // The limit of five holds in the methods too, not just through the greyed menu entry and the
    // missing add tile.
    section.duplicate(image);
    EXPECT_EQ(f.stored().watermarks.size(), 5u);
    section.addText();
    EXPECT_EQ(f.stored().watermarks.size(), 5u);

    // With room again, the context menu duplicates (with its own image file).
    section.remove(f.stored().watermarks[0].id);
    ASSERT_NE(section.strip()->addTile(), nullptr);
    const std::size_t files = f.imageFiles();
    // The image was added after the texts and the removed watermark was the first text, so the
    // last tile is still the image.
    WatermarkTile* logo = section.strip()->tiles().back();
    ASSERT_EQ(logo->watermark().id, image);
    menuItem(logo->makeContextMenu(), "Duplicate")->trigger();
    EXPECT_EQ(f.stored().watermarks.size(), 5u);
    EXPECT_EQ(f.imageFiles(), files + 1) << "the copy has its own file";
    // The copy goes to the end of the list and becomes the edited watermark.
    EXPECT_EQ(section.selectedId(), f.stored().watermarks.back().id);
}

TEST(SidebarWatermark, DropsAndReplacing) {
    WatermarkFixture f;
    WatermarksParams watermarks;
    const std::string text = watermarks.addTextWatermark(std::nullopt, f.store);
    watermarks.addTextWatermark(std::nullopt, f.store);
    f.store_(watermarks);
    SidebarWatermark section(&f.defaults, nullptr, &f.items, &f.store);
    WatermarkAddTile* add = section.strip()->addTile();
    ASSERT_NE(add, nullptr);

    // A 100 MiB file is refused before it is read; a text file is no image.
    const fs::path huge = f.dir / "huge.png";
    {
        // The first 60 bytes of a real PNG keep the signature in place, so the file is refused for
        // its size and not for looking like something else. The block closes the stream before
        // resize_file() stretches the file to 100 * 2^20 = 104857600 bytes.
        std::ofstream out(huge, std::ios::binary);
        out.write(pngBytes(4, 4, Qt::red).constData(), 60);
    }
    fs::resize_file(huge, std::uintmax_t(100) << 20);
    const fs::path notes = f.file("notes.txt", "not an image");
    for (const fs::path& path : {huge, notes}) {
        std::unique_ptr<QMimeData> data(fileDrop(path));
        // drop() returns true even for files that are turned down later: it only says the drop was
        // taken. Loading follows, so the count is checked after settle().
        EXPECT_TRUE(add->imageDrop()->drop(*data));
        settle(*add->imageDrop());
        EXPECT_EQ(f.stored().watermarks.size(), 2u) << path;
    }
    EXPECT_FALSE(ImageDrop::loadFile(QString::fromStdString(huge.string()), maxWatermarkFileBytes));

    // An image file dropped on the add tile adds an image watermark named after the file.
    std::unique_ptr<QMimeData> logo(fileDrop(f.file("logo.png", pngBytes(30, 10, Qt::blue))));
    EXPECT_TRUE(add->imageDrop()->drop(*logo));
    settle(*add->imageDrop());
    ASSERT_EQ(f.stored().watermarks.size(), 3u);
    EXPECT_EQ(f.stored().watermarks[2].imageName, "logo.png");
    EXPECT_EQ(section.selectedId(), f.stored().watermarks[2].id);
    EXPECT_EQ(section.rowTitles(), imageRows);

    // Image data without a file, dropped on the first text tile, turns it into an image watermark
    // in place, named "Watermark".
    WatermarkTile* first = section.strip()->tiles()[0];
    ASSERT_EQ(first->watermark().id, text);
    QMimeData pasted;
    pasted.setData("image/png", pngBytes(12, 12, Qt::yellow));
    EXPECT_TRUE(first->imageDrop()->drop(pasted));
    settle(*first->imageDrop());
    const WatermarksParams after = f.stored();
    EXPECT_EQ(after.watermarks[0].id, text);
    EXPECT_EQ(after.watermarks[0].kind, WatermarkKind::image);
    EXPECT_EQ(after.watermarks[0].imageName, "");
    EXPECT_EQ(watermarkTileName(after.watermarks[0]), "Watermark");
    EXPECT_EQ(after.watermarks[0].location, watermarks.watermarks[0].location) << "it keeps its other fields";
    EXPECT_EQ(section.selectedId(), text);
}

TEST(SidebarWatermark, ClicksOnImageTilesSelectThenReplace) {
    WatermarkFixture f;
    WatermarksParams watermarks;
    const std::string a = f.addImage(watermarks, "a.png");
    const std::string b = f.addImage(watermarks, "b.png", Qt::green);
    f.store_(watermarks);
    SidebarWatermark section(&f.defaults, nullptr, &f.items, &f.store);
    // No explicit choice has been made, which is a state of its own: the id is empty although a
    // watermark is being edited.
    EXPECT_EQ(section.selectedId(), "");
    EXPECT_EQ(section.selectedWatermark().id, a) << "the first placed one is edited";
    int panels = 0;
    setWatermarkImagePanel([&](QWidget*, std::function<void(std::optional<QString>)> done) {
        ++panels;
        done(std::nullopt); // cancelled
    });
    WatermarkTile* second = section.strip()->tiles()[1];
    // A click on an image tile that is not selected only selects it. The panel opens on a click on
    // the selected tile, or at once on an empty slot as in the first test.
    QTest::mouseClick(second, Qt::LeftButton, {}, second->square().center().toPoint());
    EXPECT_EQ(section.selectedId(), b);
    EXPECT_EQ(panels, 0);
    QTest::mouseClick(second, Qt::LeftButton, {}, second->square().center().toPoint());
    EXPECT_EQ(panels, 1) << "a second click chooses a new image";
    EXPECT_EQ(f.stored(), watermarks) << "a cancelled panel changes nothing";
    setWatermarkImagePanel({});

    // The Delete key removes the edited watermark.
    QTest::keyClick(section.strip(), Qt::Key_Delete);
    ASSERT_EQ(f.stored().watermarks.size(), 1u);
    EXPECT_EQ(f.stored().watermarks[0].id, a);
}

TEST(WatermarkTile, NamesOfTiles) {
    struct Case {
        WatermarkKind kind;
        std::string text;
        std::string imageName;
        QString name;
    };
    // Blank but non-empty text is shown as it is and not trimmed, tags are shown unexpanded, and
    // an image watermark ignores its text, so "© Me" without an image name gives the fallback.
    for (const Case& c : {Case{WatermarkKind::text, "", "", "Text Watermark"},
                          Case{WatermarkKind::text, "  ", "", "“  ”"},
                          Case{WatermarkKind::text, "© {{year}}", "", "“© {{year}}”"},
                          Case{WatermarkKind::image, "© Me", "", "Watermark"},
                          Case{WatermarkKind::image, "", "logo.png", "logo.png"}}) {
        WatermarkParams w(true, c.kind, c.text);
        w.imageName = c.imageName;
        EXPECT_EQ(watermarkTileName(w), c.name);
    }
}

TEST(WatermarkStrip, TilesShrinkWithTheWidth) {
    WatermarkFixture f;
    WatermarkStrip strip({}, &f.store);
    std::vector<WatermarkParams> three(3, WatermarkParams(true, WatermarkKind::text, "A"));
    // The vector's constructor copies one watermark three times, id included, so each is built
    // again to get an id of its own.
    for (auto& w : three) w = WatermarkParams(true, WatermarkKind::text, "A");
    // Three watermarks and the add tile make four. The size goes down in steps: 4 * 52 + 3 * 6 + 5
    // = 231 still gives 52, and 230 drops to 44 although 51 would fit. 167 gives 36 and 160 gives
    // 30, which is also the floor at 60, where four tiles no longer fit.
    strip.setWatermarks(three, three[0].id, true);
    // Four tiles with 6 between them and the remove buttons' room after the last.
    for (auto [width, size] : {std::pair{400, 52}, std::pair{4 * 52 + 18 + 5, 52}, std::pair{4 * 52 + 18 + 4, 44},
                               std::pair{4 * 36 + 18 + 5, 36}, std::pair{160, 30}, std::pair{60, 30}})
        EXPECT_EQ(strip.tileSizeFor(width), size) << width;
}

TEST(WatermarkPickers, FontsWeightsAndUnits) {
    test::widgetsApp();
    const QStringList& families = WatermarkFontPicker::families();
    for (const QString& family : families) EXPECT_FALSE(family.startsWith('.')) << family.toStdString();
    WatermarkFontPicker fonts;
    ASSERT_FALSE(fonts.options().empty());
    EXPECT_EQ(fonts.options().front().first, "System");
    EXPECT_EQ(fonts.options().size(), std::size_t(families.size()) + 1);

    // sortFamilies() only orders: the dot name stays in, so such names are left out elsewhere, in
    // families(). Case is ignored and digits compare as numbers, so "font 9" falls between 2 and
    // 10; a plain string order would put "Font 10" before "Font 2".
    QStringList names{"Font 10", "font 9", "Font 2", "Alpha", ".Hidden"};
    WatermarkFontPicker::sortFamilies(names);
    EXPECT_EQ(names, (QStringList{".Hidden", "Alpha", "Font 2", "font 9", "Font 10"})) << "numbers by value";

    // A family that is not installed shows "System" and the nine weights, and writes nothing.
    WatermarkParams missing(true, WatermarkKind::text, "x");
    missing.fontName = "No Such Family Anywhere";
    missing.fontMember = "NoSuchFace-Bold";
    // Counts the edits of both pickers. Showing a watermark must not emit one, or merely
    // displaying it would overwrite the stored name of a font that is missing here.
    int writes = 0;
    QObject::connect(&fonts, &WatermarkFontPicker::watermarkEdited, [&] { ++writes; });
    fonts.setWatermark(missing);
    EXPECT_EQ(fonts.currentText(), "System");
    WatermarkFontWeightPicker weights;
    QObject::connect(&weights, &WatermarkFontWeightPicker::watermarkEdited, [&] { ++writes; });
    weights.setWatermark(missing);
    EXPECT_FALSE(weights.listsFaces());
    EXPECT_EQ(weights.count(), 9);
    EXPECT_EQ(weights.currentText(), "Bold");
    EXPECT_EQ(writes, 0);

    // Runs only where this family is installed, as the faces come from the system's fonts.
    if (families.contains("DejaVu Serif")) {
        WatermarkParams chosen;
        QObject::connect(&fonts, &WatermarkFontPicker::watermarkEdited, [&](const WatermarkParams& w) { chosen = w; });
        // Choosing a family also chooses a face, so name and member go out together in one edit.
        emit fonts.selectionChosen(QStringLiteral("DejaVu Serif"));
        EXPECT_EQ(chosen.fontName, "DejaVu Serif");
        EXPECT_EQ(chosen.fontMember, "DejaVuSerif-Bold") << "the face nearest the bold system weight";
        weights.setWatermark(chosen);
        EXPECT_TRUE(weights.listsFaces());
        EXPECT_TRUE(weights.isEnabled());
        EXPECT_EQ(weights.selection().toString(), "DejaVuSerif-Bold");
        // A face that is gone falls back to the family's bold face.
        chosen.fontMember = "DejaVuSerif-NoSuchFace";
        weights.setWatermark(chosen);
        EXPECT_EQ(weights.selection().toString(), "DejaVuSerif-Bold");
    }
    if (families.contains("DejaVu Math TeX Gyre")) {
        WatermarkParams single(true, WatermarkKind::text, "x");
        single.fontName = "DejaVu Math TeX Gyre";
        single.fontMember.clear();
        weights.setWatermark(single);
        EXPECT_EQ(weights.count(), 1);
        EXPECT_FALSE(weights.isEnabled()) << "one face: nothing to choose";
    }

    WatermarkInsetUnitPicker unit;
    EXPECT_EQ(unit.count(), 2);
    EXPECT_EQ(unit.itemText(0), "px");
    EXPECT_EQ(unit.itemText(1), "%");
    EXPECT_EQ(unit.toolTip(), "Inset in pixels or as a percentage of the image width");

    WatermarkColorButton colour;
    std::optional<Color> picked;
    QObject::connect(&colour, &WatermarkColorButton::colorEdited, [&](const Color& c) { picked = c; });
    colour.click();
    ASSERT_NE(colour.dialog(), nullptr);
    EXPECT_FALSE(colour.dialog()->testOption(QColorDialog::ShowAlphaChannel));
    // The half-transparent alpha of 128 is dropped and the colour comes out with alpha 1; Color
    // counts from 0 to 1 where QColor's integers go to 255.
    colour.dialog()->setCurrentColor(QColor(255, 0, 0, 128));
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, Color::rgba(1, 0, 0, 1)) << "opaque";
    colour.dialog()->close();
}

TEST(SidebarWatermark, Screenshots) {
    for (const bool dark : {false, true}) {
        WatermarkFixture f;
        WatermarksParams watermarks;
        const std::string text = watermarks.addTextWatermark(std::nullopt, f.store);
        watermarks.watermarks[0].text = "© {{year}} Ana";
        watermarks.watermarks[0].size = 30;
        const std::string logo = f.addImage(watermarks, "logo.png", QColor(230, 120, 20));
        WatermarkParams blank(true, WatermarkKind::text, "");
        watermarks.watermarks.push_back(blank);
        f.store_(watermarks);
        f.showItem(1600);
        QImage grid(256, 170, QImage::Format_RGBA8888);
        grid.fill(QColor(60, 110, 160));
        auto item = f.items.item();
        // 256 pixels of 4 bytes make rows of 1024 bytes, which QImage does not pad, so the span
        // holds tightly packed pixels.
        item->setGridImage(Image::fromPixels(std::span(grid.constBits(), std::size_t(grid.sizeInBytes())), {256, 170}));
        emit f.items.itemChanged();

        QWidget window;
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* section = new SidebarWatermark(&f.defaults, nullptr, &f.items, &f.store);
        f.defaults.setValue(section->expansionKey(), true);
        layout->addWidget(section);
        layout->addStretch();
        window.resize(330, 640);
        window.show();
        settle();
        EXPECT_EQ(section->rowTitles(), textRows);
        ASSERT_EQ(section->strip()->tiles().size(), 3u) << "an enabled blank text counts as placed and shows \"Aa\"";
        // The picture takes its shape from the 256 × 170 grid image and not from the 1600 × 10
        // file: 400 * 170 / 256 = 265.6, rounded to 266.
        EXPECT_EQ(section->preview()->picture().size(), QSize(400, 266));
        // No pointer moves in a test, so the enter events are sent by hand to bring up what shows
        // on hover: the position markers and the tile's remove button.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(section->preview(), &enter);
        QCoreApplication::sendEvent(section->strip()->tiles()[0], &enter);
        EXPECT_TRUE(section->strip()->tiles()[0]->removeButton()->isVisible());
        // The markers fade in, so the picture waits until they are fully opaque, or 2 s at most.
        QTest::qWaitFor([&] { return section->preview()->markerOpacity() == 1; }, 2000);
        test::saveScreenshot(window, dark ? "watermark-section-text-dark" : "watermark-section-text-light");

        section->select(logo);
        settle();
        EXPECT_EQ(section->rowTitles(), imageRows);
        test::saveScreenshot(window, dark ? "watermark-section-image-dark" : "watermark-section-image-light");
    }
}

} // namespace
} // namespace pluff
