/*
 * Checks the acknowledgements list from its JSON file up to its window. Each test gets a scratch
 * folder with a four-entry list and license texts, which the loading, search and license-path
 * tests read directly. The window tests go through a controller built from options(), so links
 * land in a vector and the window frame in scratch settings. Several tests rewrite or remove the
 * list file before loading or showing, since that is when it is read. The last two tests use the
 * shipped folder instead and so also check the real data.
 */
#include "Pluff/App/Widgets/AcknowledgementsWindow.h"

#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/TextSearch.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <gtest/gtest.h>

#include <fstream>

namespace pluff {
namespace {

// The tests pick entries by index, so the order matters. Alpha has explicit nulls and an extra
// key, José Codec an accent and an address without a host, Beta a parent and a license file that
// is not UTF-8, and Gamma a license file that SetUp never writes.
const char* const sampleList = R"([
  {"name": "Alpha", "copyright": "© Alpha", "license": "MIT", "url": "https://example.org/alpha", "licenseFile": "MIT.txt",
   "includes": null, "parent": null, "edition": null, "homepage": "ignored"},
  {"name": "José Codec", "copyright": "© José", "license": "BSD-3-Clause", "url": "mailto:jose@example.org",
   "licenseFile": "BSD.txt", "includes": "Includes the decoder."},
  {"name": "Beta", "copyright": "© Beta", "license": "Apache-2.0", "licenseFile": "latin1.txt", "parent": "Alpha",
   "edition": "crashReporter"},
  {"name": "Gamma", "copyright": "© Gamma", "license": "Zlib", "licenseFile": "missing.txt", "edition": "softwareUpdate"}
])";

// The members initialize in order: the settings file path needs settingsDir, the settings need the
// path, and defaults needs the settings. Moving one above what it uses would read an unconstructed
// member.
class Acknowledgements : public ::testing::Test {
protected:
    // The Licenses folder has to exist before the writes into it: an ofstream does not create
    // folders, and write() does not report a failure.
    void SetUp() override {
        test::widgetsApp();
        QApplication::setPalette(PluffState::lightPalette());
        std::filesystem::create_directories(dir / "Licenses");
        write("Acknowledgements.json", sampleList);
        std::string longText;
        // 300 lines make the text taller than the license area, which the scroll test needs to
        // have a range to move in.
        for (int i = 0; i < 300; ++i) longText += "Permission is hereby granted, line " + std::to_string(i) + ".\n";
        write("Licenses/MIT.txt", longText);
        write("Licenses/BSD.txt", "Redistribution and use in source and binary forms…\n");
        // The byte E9 opens a three-byte sequence in UTF-8, but a plain "t" follows it, so a
        // strict decoder has to refuse the text.
        write("Licenses/latin1.txt", "Copyright \xE9t\xE9\n"); // not UTF-8
    }
    // The palette belongs to the whole application, so one left dark by the screenshot test would
    // reach the tests after it.
    void TearDown() override { QApplication::setPalette(QPalette()); }

    // Replaces an existing file. The temporary stream closes at the end of the statement, so the
    // text is on disk when the call returns, and binary mode keeps its bytes unchanged.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
    QString folder() const { return QString::fromStdString(dir.path().string()); }

    // The result points at the fixture's defaults and its link handler captures the fixture, so a
    // controller made from it must not outlive the test.
    AcknowledgementsOptions options() {
        AcknowledgementsOptions made;
        made.folder = folder();
        made.defaults = &defaults;
        made.openURL = [this](const QUrl& url) { opened.push_back(url); };
        return made;
    }

    test::ScratchDir dir;
    test::ScratchDir settingsDir;
    QString settingsFile = QString::fromStdString((settingsDir / "settings.conf").string());
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(settingsFile, QSettings::NativeFormat);
    UserDefaults defaults{settings};
    std::vector<QUrl> opened;
};

std::vector<QString> names(const std::vector<Acknowledgement>& list) {
    std::vector<QString> result;
    for (const auto& entry : list) result.push_back(entry.name);
    return result;
}

TEST_F(Acknowledgements, ListReadsOptionalKeysAndNullsAndKeepsFileOrder) {
    const auto list = Acknowledgement::load(folder());
    EXPECT_EQ(names(list), (std::vector<QString>{"Alpha", "José Codec", "Beta", "Gamma"}));
    // An explicit null, as in Alpha, reads as no value, the same as a key left out.
    EXPECT_FALSE(list[0].includes);
    EXPECT_FALSE(list[0].parent);
    EXPECT_FALSE(list[0].edition);
    EXPECT_EQ(list[1].includes, "Includes the decoder.");
    EXPECT_EQ(list[2].parent, "Alpha");
    EXPECT_EQ(list[2].edition, Acknowledgement::Edition::crashReporter);
    EXPECT_EQ(list[3].edition, Acknowledgement::Edition::softwareUpdate);
}

// The faulty entry follows a good one each time. A loader that merely skipped bad entries would
// return "Good", so an empty list shows that the whole file is refused.
TEST_F(Acknowledgements, OneBadEntryEmptiesTheWholeList) {
    const std::string good = R"({"name": "Good", "copyright": "©", "license": "MIT", "licenseFile": "MIT.txt"})";
    // Each entry has one fault. The license file "a" does not exist, but that is not what fails
    // it: Gamma's file is missing too, and the sample list still loads.
    const std::pair<const char*, std::string> cases[] = {
        {"no_license_file", R"({"name": "Bad", "copyright": "©", "license": "MIT"})"},
        {"unknown_edition", R"({"name": "Bad", "copyright": "©", "license": "MIT", "licenseFile": "a", "edition": "other"})"},
        {"name_not_text", R"({"name": 7, "copyright": "©", "license": "MIT", "licenseFile": "a"})"},
        {"empty_url", R"({"name": "Bad", "copyright": "©", "license": "MIT", "licenseFile": "a", "url": ""})"},
        {"bad_url", R"({"name": "Bad", "copyright": "©", "license": "MIT", "licenseFile": "a", "url": "http://exa mple.org"})"},
        {"not_an_object", R"("Bad")"},
    };
    for (const auto& [name, entry] : cases) {
        write("Acknowledgements.json", "[" + good + "," + entry + "]");
        EXPECT_TRUE(Acknowledgement::list(folder()).empty()) << name;
        // The same file goes through both entry points: load() throws, while list() turns the
        // failure into an empty list.
        EXPECT_THROW(Acknowledgement::load(folder()), Error) << name;
    }
    // The first text is valid JSON but not an array, the second is not JSON, and the third leaves
    // an empty file.
    for (const char* text : {"{}", "not json", ""}) {
        write("Acknowledgements.json", text);
        EXPECT_TRUE(Acknowledgement::list(folder()).empty()) << text;
    }
    std::filesystem::remove(dir / "Acknowledgements.json");
    EXPECT_TRUE(Acknowledgement::list(folder()).empty());
}

TEST_F(Acknowledgements, SearchIgnoresCaseAccentsAndOuterBlanks) {
    const auto list = Acknowledgement::load(folder());
    struct Case {
        const char* search;
        std::vector<QString> found;
    };
    // A match may come from the name, the license or the parent: "mit" finds Alpha by its license,
    // and "alpha" also finds Beta. Punctuation counts, so "bsd 3" does not match "BSD-3-Clause". A
    // search of blanks only finds everything, in file order.
    const Case cases[] = {
        {"", {"Alpha", "José Codec", "Beta", "Gamma"}},
        {" \t  ", {"Alpha", "José Codec", "Beta", "Gamma"}},
        {"  mit  ", {"Alpha"}},
        {"jose", {"José Codec"}},
        {"JOSÉ", {"José Codec"}},
        {"alpha", {"Alpha", "Beta"}}, // Beta's parent
        {"apache", {"Beta"}},
        {"bsd 3", {}},
        {"nothing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(filteredAcknowledgements(list, QString::fromUtf8(c.search))), c.found) << c.search;
    // A line break is not trimmed.
    EXPECT_TRUE(filteredAcknowledgements(list, "\nmit").empty());
    EXPECT_TRUE(containsIgnoringCaseAndAccents("Crème Brûlée", "creme brulee"));
    EXPECT_FALSE(containsIgnoringCaseAndAccents("", "a"));
}

TEST_F(Acknowledgements, LicenceTextIsStrictUtf8AndLinksShowTheirHost) {
    const auto list = Acknowledgement::load(folder());
    EXPECT_TRUE(list[0].licenseText(folder()).startsWith("Permission is hereby granted"));
    EXPECT_TRUE(list[2].licenseText(folder()).isEmpty()) << "Latin-1 is not read";
    EXPECT_FALSE(list[3].licensePath(folder()));
    EXPECT_TRUE(list[3].licenseText(folder()).isEmpty());
    EXPECT_EQ(list[0].urlLabel(), "example.org");
    EXPECT_EQ(list[1].urlLabel(), "mailto:jose@example.org") << "an address without a host is shown whole";
    // The altered entry is a copy. Seen from the Licenses folder its path leads to a file that
    // does exist, so the missing result comes from leaving that folder and not from an absent
    // file.
    Acknowledgement escaping = list[0];
    escaping.licenseFile = "../Acknowledgements.json";
    EXPECT_FALSE(escaping.licensePath(folder()));
}

TEST_F(Acknowledgements, WindowWithoutAListOpensEmpty) {
    std::filesystem::remove(dir / "Acknowledgements.json");
    AcknowledgementsController controller(options());
    controller.show();
    // Stops the test here if there is no view, because the next lines dereference it.
    ASSERT_TRUE(controller.view());
    EXPECT_EQ(controller.view()->list()->count(), 0);
    EXPECT_FALSE(controller.view()->detail()->acknowledgement());
    EXPECT_TRUE(controller.view()->searchField()->isVisible());
}

TEST_F(Acknowledgements, FirstEntrySelectedAndAHiddenSelectionStaysInTheDetail) {
    AcknowledgementsController controller(options());
    controller.show();
    AcknowledgementsView* view = controller.view();
    EXPECT_EQ(view->selection(), "Alpha");
    EXPECT_EQ(view->detail()->titleLabel()->text(), "Alpha");
    ASSERT_TRUE(view->list()->currentItem());
    view->list()->setCurrentRow(1);
    EXPECT_EQ(view->detail()->titleLabel()->text(), "José Codec");
    // Only Beta matches, by its license, so the selected José Codec has no row left. The selection
    // and the detail must still hold it.
    view->searchField()->setText("apache");
    EXPECT_EQ(view->list()->count(), 1);
    EXPECT_EQ(view->selection(), "José Codec");
    EXPECT_EQ(view->detail()->titleLabel()->text(), "José Codec");
    view->searchField()->clear();
    EXPECT_EQ(view->list()->count(), 4);
    ASSERT_TRUE(view->list()->currentItem());
    // With the search cleared, the kept selection finds its row again: José Codec is back at row
    // 1.
    EXPECT_EQ(view->list()->currentRow(), 1);
    // Beta names a parent and is set in by 14; Alpha has none and stays at 0.
    EXPECT_EQ(AcknowledgementsView::rowIndent(view->acknowledgements()[2]), 14);
    EXPECT_EQ(AcknowledgementsView::rowIndent(view->acknowledgements()[0]), 0);
}

TEST_F(Acknowledgements, AnotherEntryStartsAtTheTopAndLinksOpenOnlyWebPages) {
    AcknowledgementsController controller(options());
    controller.show();
    AcknowledgementsView* view = controller.view();
    // The layout has to run before the scroll bar knows its range; the check on its maximum guards
    // against a test that could not scroll at all.
    test::widgetsApp().processEvents();
    QScrollBar* bar = view->detail()->licenseScroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    view->list()->setCurrentRow(1);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(view->detail()->linkLabel()->text(), "<a href=\"mailto:jose@example.org\">mailto:jose@example.org</a>");
    // The signal is emitted directly in place of a click. The mail address must not reach openURL,
    // so in the end only the web page is recorded.
    emit view->detail()->linkLabel()->linkActivated("mailto:jose@example.org");
    view->list()->setCurrentRow(0);
    emit view->detail()->linkLabel()->linkActivated("https://example.org/alpha");
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/alpha")});
}

TEST_F(Acknowledgements, ShownAgainComesForwardWithoutMovingOrReloading) {
    AcknowledgementsController controller(options());
    controller.show();
    EscapeClosableWindow* window = controller.window();
    window->move(window->pos() + QPoint(30, 20));
    const QPoint moved = window->pos();
    // The list on disk is now empty while the window is open. A second show() that read it again
    // would leave 0 entries instead of 4.
    write("Acknowledgements.json", "[]");
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->pos(), moved);
    EXPECT_EQ(controller.view()->acknowledgements().size(), 4u);
    window->close();
    // The controller lets go of the closed window once events have run, and only then does show()
    // build a new one that reads the emptied list.
    test::widgetsApp().processEvents();
    EXPECT_FALSE(controller.window());
    controller.show();
    EXPECT_TRUE(controller.view()->acknowledgements().empty()) << "a new window reads the list again";
}

TEST_F(Acknowledgements, FrameSurvivesARestartAndHasAMinimum) {
    {
        // The inner scope ends the first controller before the settings are opened again, as a
        // program's exit would.
        AcknowledgementsController controller(options());
        controller.show();
        EscapeClosableWindow* window = controller.window();
        EXPECT_EQ(window->size(), QSize(640, 460));
        EXPECT_EQ(window->minimumSize(), QSize(480, 300));
        window->resize(300, 200);
        // 300 by 200 is below the minimum both ways, so the window stops at 480 by 300.
        EXPECT_EQ(window->size(), QSize(480, 300));
        window->setGeometry(QRect(70, 80, 700, 500));
        test::widgetsApp().processEvents();
        window->close();
    }
    auto reopened = std::make_shared<QSettings>(settingsFile, QSettings::NativeFormat);
    // Declared before the second controller, which uses it by pointer and so is destroyed first.
    UserDefaults later(reopened);
    AcknowledgementsOptions made = options();
    made.defaults = &later;
    AcknowledgementsController controller(made);
    controller.show();
    test::widgetsApp().processEvents();
    EXPECT_EQ(controller.window()->geometry(), QRect(70, 80, 700, 500));
}

TEST_F(Acknowledgements, EveryShippedEntryHasItsLicenceText) {
    const auto list = Acknowledgement::load(Acknowledgement::defaultFolder());
    ASSERT_GE(list.size(), 20u);
    QSet<QString> seen;
    for (const Acknowledgement& entry : list) {
        EXPECT_FALSE(seen.contains(entry.name)) << entry.name.toStdString() << " twice";
        seen.insert(entry.name);
        EXPECT_TRUE(entry.licensePath(Acknowledgement::defaultFolder())) << entry.name.toStdString();
        EXPECT_GT(entry.licenseText(Acknowledgement::defaultFolder()).size(), 200) << entry.name.toStdString();
        // The parent must already have been seen, so in the shipped file a parent has to stand
        // above its children.
        if (entry.parent) EXPECT_TRUE(seen.contains(*entry.parent)) << entry.name.toStdString();
    }
    for (const char* linked : {"Qt", "libvips", "ICU", "Exiv2", "libjxl", "libsodium", "OpenCV", "Tesseract", "ZXing-C++"})
        EXPECT_TRUE(seen.contains(linked)) << linked;
}

TEST_F(Acknowledgements, ScreenshotsLightAndDark) {
    AcknowledgementsOptions made = options();
    made.folder = Acknowledgement::defaultFolder();
    for (const auto& [name, palette] : {std::pair{"light", PluffState::lightPalette()}, std::pair{"dark", PluffState::darkPalette()}}) {
        // Set before the controller is made, so that the window is built in the palette under
        // test.
        QApplication::setPalette(palette);
        AcknowledgementsController controller(made);
        controller.show();
        AcknowledgementsView& view = *controller.view();
        QWidget& window = *controller.window();
        const bool dark = std::string(name) == "dark";
        view.list()->setCurrentRow(4);
        test::saveScreenshot(window, std::string("acknowledgements-") + name);
        // Drawn in the palette asked for; the chosen entry's title and license show beside the list.
        QImage shown = test::picture(window);
        const QRect list = test::areaOf(shown, window, *view.list());
        // Moving the top edge down by the height less 12 leaves a strip 12 pixels high at the
        // bottom of the list: with a height of 400 the top moves by 388.
        EXPECT_EQ(test::drawnDark(shown, list.adjusted(0, list.height() - 12, 0, 0)), dark);
        // Row 4 is the fifth entry, so more than four are needed before indexing.
        ASSERT_GT(view.filtered().size(), 4u);
        EXPECT_EQ(view.detail()->titleLabel()->text(), view.filtered()[4].name);
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *view.detail()->titleLabel())), 80) << "the title shows";
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *view.detail()->licenseScroll())), 80) << "the license shows";

        view.searchField()->setText("apache");
        test::saveScreenshot(window, std::string("acknowledgements-search-") + name);
        // Only what the search finds is listed, and the first of it shows in the list.
        shown = test::picture(window);
        ASSERT_FALSE(view.filtered().empty());
        EXPECT_LT(view.filtered().size(), view.acknowledgements().size());
        EXPECT_EQ(view.list()->count(), int(view.filtered().size()));
        QRect first = view.list()->visualItemRect(view.list()->item(0));
        // The item's rectangle is relative to the list's viewport, while the picture is of the
        // whole window, so its corner is mapped first.
        first.moveTopLeft(view.list()->viewport()->mapTo(&window, first.topLeft()));
        const qreal ratio = shown.devicePixelRatio();
        // Widget coordinates are scaled to the picture's pixels: at a ratio of 2, a corner at (10,
        // 20) becomes (20, 40).
        EXPECT_GT(test::greySpread(shown, QRect((QPointF(first.topLeft()) * ratio).toPoint(), (QSizeF(first.size()) * ratio).toSize())), 80)
            << "the first match shows";
    }
}

} // namespace
} // namespace pluff
