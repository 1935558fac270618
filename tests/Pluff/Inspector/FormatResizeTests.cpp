/*
 * Tests the compression and resize sidebar sections in both directions: settings stored through
 * the fixture must appear in the controls, and changes made in the controls must reach the stored
 * settings. Each test builds its own fixture first and the section after it, because the section
 * holds a pointer to the fixture's defaults and must go away before them. Picker choices are made
 * by emitting selectionChosen with the enum's integer, so no menu has to open. One test compares
 * the format menu with the help text of the command line program, and the last draws both sections
 * in light and dark palettes.
 */
#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Inspector/Widgets/SidebarCompress.h"
#include "Pluff/Inspector/Widgets/SidebarResize.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/NativeControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Compression/OutputFormats.h"
#include "tests/Pluff/Actions/CliRun.h"
#include "tests/Pluff/Inspector/InspectorFixture.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <sstream>

namespace pluff {
namespace {

using Fixture = test::InspectorFixture;

// Collects the labels in index order, so the expected lists check order as well as presence.
// isHidden reads the row's own flag and therefore works on a section that is not on screen, where
// isVisible would be false for each row. A shown row without a title counts as "".
QStringList shownRows(const SidebarCompress& section) {
    QStringList titles;
    // The bound is fixed, so a row with index 6 or above would go unnoticed until this number
    // grows.
    for (int index = 0; index < 6; ++index)
        if (!section.row(index)->isHidden()) titles.append(section.row(index)->label()->text());
    return titles;
}

TEST(SidebarCompress, RowsFollowTheStoredFormat) {
    Fixture f;
    SidebarCompress section(&f.defaults);
    EXPECT_EQ(shownRows(section), QStringList({"Format", "Quality", ""}));
    EXPECT_EQ(section.formatPicker()->currentText(), "JPEG");
    EXPECT_EQ(section.qualityText()->text(), "50%");
    EXPECT_TRUE(section.progressiveBox()->isChecked());

    struct Case {
        CompressionFormat format;
        CompressionMode mode;
        QStringList rows;
    };
    // WebP is listed twice because its mode decides the last row: lossy gives Quality, lossless
    // gives Effort. PNG has an algorithm instead of a quality, and TIFF has nothing to set beyond
    // the format.
    const Case cases[] = {
        {CompressionFormat::png, CompressionMode::lossy, {"Format", "Algorithm"}},
        {CompressionFormat::tiff, CompressionMode::lossy, {"Format"}},
        {CompressionFormat::heic, CompressionMode::lossy, {"Format", "Quality"}},
        {CompressionFormat::webp, CompressionMode::lossy, {"Format", "Mode", "Quality"}},
        {CompressionFormat::webp, CompressionMode::lossless, {"Format", "Mode", "Effort"}},
        {CompressionFormat::avif, CompressionMode::lossy, {"Format", "Effort", "Quality"}},
        {CompressionFormat::jpegXL, CompressionMode::lossy, {"Format", "Quality"}},
    };
    for (const Case& c : cases) {
        ProcessParams settings;
        settings.compression.format = c.format;
        settings.compression.mode = c.mode;
        // The section already exists and is told nothing directly. No events are run before the
        // check, so the rows must have been updated by the time store returns.
        f.store(settings);
        EXPECT_EQ(shownRows(section), c.rows) << int(c.format);
    }
}

// The menu and pluff-cli's --format read one table: both offer every format, each once (the
// command line in the automation action's order).
TEST(SidebarCompress, TheFormatMenuOffersTheCommandLinesFormats) {
    Fixture f;
    SidebarCompress section(&f.defaults);
    std::vector<std::string> menu;
    // The menu holds the enum's integer as each option's value. It is turned into the raw name,
    // which is the spelling the command line prints.
    for (const auto& [title, value] : section.formatPicker()->options())
        menu.emplace_back(rawValue(CompressionFormat(value.toInt())));

    test::ScratchDir home;
    const test::ProgramRun help =
        test::runProgram(PLUFF_CLI_PATH, {"compress", "--help"}, test::scratchHomeEnvironment(home.path()));
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::smatch choices;
    // The pattern takes what stands between the braces: "--format TEXT:{original,jpeg}" would give
    // "original,jpeg". The match only points into help.out, so help has to stay alive and
    // unchanged while choices is used.
    ASSERT_TRUE(std::regex_search(help.out, choices, std::regex(R"(--format TEXT:\{([^}]*)\})"))) << help.out;
    std::vector<std::string> listed;
    std::stringstream stream(choices[1].str());
    // Names are split at commas without trimming, so a space after a comma would end up in the
    // name and fail the comparison.
    for (std::string choice; std::getline(stream, choice, ',');) listed.push_back(choice);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "original") << "each image's own format comes first";
    // "original" names no output format and is not in the menu, so it leaves the list before the
    // two are compared.
    listed.erase(listed.begin());
    EXPECT_EQ(listed, (std::vector<std::string>{"jpeg", "png", "webp", "avif", "heic", "jpegXL", "tiff"}));
    // Sorting drops the order, which was checked above for the command line alone, but keeps
    // duplicates, so a format offered twice on one side still makes the lists differ.
    std::sort(listed.begin(), listed.end());
    std::sort(menu.begin(), menu.end());
    EXPECT_EQ(listed, menu);
    EXPECT_EQ(menu.size(), outputFormats().size());
}

TEST(SidebarCompress, ValueTextsAndControlsWriteTheSettings) {
    Fixture f;
    SidebarCompress section(&f.defaults);
    // The percentage is cut, not rounded: 0.999 gives 99.9 and shows "99%", and 0.555 shows "55%".
    // A value far too large for a percentage, such as 1e300, shows a dash.
    const std::pair<double, QString> qualities[] = {
        {0.999, "99%"}, {1, "100%"}, {0.555, "55%"}, {0, "0%"}, {1e300, QString::fromUtf8("—")}};
    for (const auto& [quality, text] : qualities) {
        ProcessParams settings;
        settings.compression.quality = quality;
        f.store(settings);
        EXPECT_EQ(section.qualityText()->text(), text) << quality;
    }

    ProcessParams avif;
    avif.compression.format = CompressionFormat::avif;
    // The first two values sit on either side of a step: 0.09 still gets the emoji and 0.1 already
    // reads "Low".
    const std::pair<double, const char*> strengths[] = {
        {0.09, "\U0001F4A9"}, {0.1, "Low"}, {0.3, "Medium"}, {0.6, "High"}, {0.9, "Extreme"}};
    for (const auto& [strength, text] : strengths) {
        avif.compression.compressionStrength = strength;
        f.store(avif);
        EXPECT_EQ(section.strengthText()->text(), QString::fromUtf8(text)) << strength;
    }

    ProcessParams webp;
    webp.compression.format = CompressionFormat::webp;
    webp.compression.mode = CompressionMode::lossless;
    // One stored number has two readings. Lossless shows 0.6 as the effort "High", and after the
    // switch to lossy the same 0.6 reads "60%" in the same row, which also changes its label and
    // loses its tooltip.
    webp.compression.quality = 0.6;
    f.store(webp);
    EXPECT_EQ(section.qualityText()->text(), "High");
    EXPECT_EQ(section.qualityText()->width(), 56);
    EXPECT_FALSE(section.row(3)->toolTip().isEmpty());
    emit section.modePicker()->selectionChosen(int(CompressionMode::lossy));
    EXPECT_EQ(f.stored().compression.mode, CompressionMode::lossy);
    EXPECT_EQ(section.row(3)->label()->text(), "Quality");
    EXPECT_EQ(section.qualityText()->text(), "60%");
    EXPECT_TRUE(section.row(3)->toolTip().isEmpty());

    // The slider counts in ten-thousandths, so 2500 is stored as 0.25. That value is exact in
    // binary, which lets the doubles be compared with EXPECT_EQ.
    section.qualitySlider()->setValue(2500);
    EXPECT_EQ(f.stored().compression.quality, 0.25);
    emit section.formatPicker()->selectionChosen(int(CompressionFormat::jpeg));
    // The box starts out checked, so one click stores false.
    section.progressiveBox()->click();
    EXPECT_FALSE(f.stored().compression.progressiveJPEG);
    EXPECT_TRUE(f.stored().compression.enabled) << "the section has no switch of its own";
}

TEST(SidebarCompress, TheAlgorithmSurvivesOtherFormatsAndItsNoteClosesOnAFormatChange) {
    Fixture f;
    f.expand("Format");
    QWidget window;
    // The window owns the section and is declared after the fixture, so both are destroyed while
    // the defaults still exist.
    auto* section = new SidebarCompress(&f.defaults, nullptr, &window);
    window.resize(300, 260);
    window.show();
    emit section->formatPicker()->selectionChosen(int(CompressionFormat::png));
    emit section->algorithmPicker()->selectionChosen(int(CompressionAlgorithm::zopfli));
    // JPEG has no algorithm row. The detour shows that hiding the row does not reset the stored
    // algorithm.
    emit section->formatPicker()->selectionChosen(int(CompressionFormat::jpeg));
    emit section->formatPicker()->selectionChosen(int(CompressionFormat::png));
    EXPECT_EQ(f.stored().compression.algorithm, CompressionAlgorithm::zopfli);
    EXPECT_EQ(section->algorithmPicker()->currentText(), "Zopfli");

    InfoPopoverButton* info = section->infoButton();
    EXPECT_EQ(info->message(), SidebarCompress::algorithmInfo(CompressionAlgorithm::zopfli));
    EXPECT_EQ(info->toolTip(), info->message());
    info->click();
    EXPECT_TRUE(info->isShowing());
    emit section->algorithmPicker()->selectionChosen(int(CompressionAlgorithm::pngquant));
    EXPECT_TRUE(info->isShowing()) << "only a format change closes the note";
    EXPECT_EQ(info->message(), SidebarCompress::algorithmInfo(CompressionAlgorithm::pngquant));
    emit section->formatPicker()->selectionChosen(int(CompressionFormat::webp));
    EXPECT_FALSE(info->isShowing());

    emit section->formatPicker()->selectionChosen(int(CompressionFormat::png));
    info->click();
    EXPECT_TRUE(info->isShowing());
    // The key goes to the popup, not the button. The two clicks that follow show that the button
    // noticed the close: the first must open the note again and the second must close it. A stale
    // state would reverse the two.
    QTest::keyClick(info->popup(), Qt::Key_Escape);
    EXPECT_FALSE(info->isShowing());
    info->click();
    info->click();
    EXPECT_FALSE(info->isShowing()) << "a second click closes the note";
    info->click();
    window.hide();
    EXPECT_FALSE(info->isShowing()) << "hiding the content closes the note";
}

TEST(SidebarResize, ModesRowsAndWrites) {
    Fixture f;
    SidebarResize section(&f.defaults);
    EXPECT_EQ(section.modePicker()->currentText(), "None");
    EXPECT_TRUE(section.percentRow()->isHidden() && section.sizeRow()->isHidden() && section.dimensionsRow()->isHidden());
    EXPECT_TRUE(section.infoButton()->isHidden());

    // Picking a mode does two things at once: it switches resizing on and stores the mode.
    emit section.modePicker()->selectionChosen(int(ResizeMode::width));
    EXPECT_TRUE(f.stored().resize.enabled);
    EXPECT_EQ(f.stored().resize.mode, ResizeMode::width);
    EXPECT_FALSE(section.sizeRow()->isHidden());
    EXPECT_EQ(section.sizeRow()->label()->text(), "Pixels");
    EXPECT_EQ(section.sizeField()->text(), "1024");

    emit section.modePicker()->selectionChosen(int(ResizeMode::maxWidthHeight));
    EXPECT_EQ(section.dimensionsRow()->label()->text(), "Pixels");
    emit section.modePicker()->selectionChosen(int(ResizeMode::freeSize));
    EXPECT_EQ(section.dimensionsRow()->label()->text(), "Dimensions");
    EXPECT_FALSE(section.dimensionsRow()->isHidden());
    // The sizes start at 1024 by 768, so the swap must store 768 by 1024 and refresh the fields
    // too.
    section.swapButton()->click();
    EXPECT_EQ(f.stored().resize.width, 768);
    EXPECT_EQ(f.stored().resize.height, 1024);
    EXPECT_EQ(section.widthField()->text(), "768");

    // -1 matches no ResizeMode. It only clears enabled, so the last mode and the swapped sizes are
    // kept for the next time resizing is switched on.
    emit section.modePicker()->selectionChosen(-1); // "None"
    const ResizeParams kept = f.stored().resize;
    EXPECT_FALSE(kept.enabled);
    EXPECT_EQ(kept.mode, ResizeMode::freeSize);
    EXPECT_EQ(kept.width, 768);
    EXPECT_TRUE(section.dimensionsRow()->isHidden());

    emit section.modePicker()->selectionChosen(int(ResizeMode::percent));
    // Percentages are cut here as well. 0.29 times 100 is 28.999999999999996 in floating point,
    // hence "28%". A value far out of range shows a dash.
    const std::pair<double, const char*> percents[] = {{0.8, "80%"}, {0.555, "55%"}, {0.29, "28%"}, {0, "0%"},
                                                       {-1e20, "—"}};
    for (const auto& [percent, text] : percents) {
        // Starting from the stored settings keeps the percent mode chosen above. A fresh
        // ProcessParams would switch resizing off again.
        ProcessParams settings = f.stored();
        settings.resize.percent = percent;
        f.store(settings);
        EXPECT_EQ(section.percentText()->text(), QString::fromUtf8(text)) << percent;
    }
    section.percentSlider()->setValue(5000);
    EXPECT_EQ(f.stored().resize.percent, 0.5);
}

TEST(SidebarResize, ASocialCropThatSetsTheSizeTurnsTheControlsOff) {
    Fixture f;
    SidebarResize section(&f.defaults);
    ProcessParams settings;
    settings.resize.enabled = true;
    settings.crop.enabled = true;
    settings.crop.ratio = "instagram.portrait";
    settings.crop.resizeToPreset = true;
    f.store(settings);
    // Only the inner controls are disabled. The info button must not be a child of them, since Qt
    // disables children along with their parent and the explanation could then not be opened.
    EXPECT_FALSE(section.controls()->isEnabled());
    EXPECT_FALSE(section.infoButton()->isHidden());
    EXPECT_TRUE(section.infoButton()->isEnabled());
    EXPECT_EQ(section.infoButton()->message(),
              QString::fromUtf8("Resize is turned off because the Instagram Portrait preset in Crop already sets the size "
                                "to 1080×1350. Choose a regular ratio in Crop, or turn off Resize to preset size, to use "
                                "Resize again."));
    EXPECT_EQ(section.infoButton()->toolTip(), "Why is Resize turned off?");

    settings.bypassed = {"crop"};
    f.store(settings);
    EXPECT_TRUE(section.controls()->isEnabled()) << "a bypassed crop sets nothing";
    EXPECT_TRUE(section.infoButton()->isHidden());
    // The bypass is lifted first, so the next check depends on resizeToPreset alone.
    settings.bypassed.clear();
    settings.crop.resizeToPreset = false;
    f.store(settings);
    EXPECT_TRUE(section.controls()->isEnabled());

    settings.crop.ratio = "16:9";
    EXPECT_TRUE(SidebarResize::cropSetsSizeMessage(settings).isEmpty());
}

TEST(FormatAndResize, Screenshots) {
    Fixture f;
    f.expand("Format");
    f.expand("Resize");
    for (const bool dark : {false, true}) {
        const char* mode = dark ? "dark" : "light";
        QWidget window;
        // Child widgets inherit the window's palette, and autoFillBackground makes the window
        // paint its own ground, which the corner check below measures.
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        window.resize(300, 150);
        auto* compress = new SidebarCompress(&f.defaults, nullptr, &window);
        compress->resize(300, 150);
        window.show();
        for (const CompressionFormat format : {CompressionFormat::jpeg, CompressionFormat::avif, CompressionFormat::png}) {
            ProcessParams settings;
            settings.compression.format = format;
            f.store(settings);
            compress->adjustSize();
            // PNG is the format with an info note and comes last in the list, so the note is still
            // open for its own screenshot after the loop.
            if (format == CompressionFormat::png) compress->infoButton()->click();
            test::saveScreenshot(window, std::string("format-") + std::string(fileExtension(format)) + "-" + mode);
            // Drawn on the ground of its appearance, with its controls showing on it.
            const QImage shown = test::picture(window);
            // The bottom left corner is taken as plain background: its grey must fall below 128 in
            // the dark palette and not in the light one.
            EXPECT_EQ(test::greyAt(shown, QRect(0, shown.height() - 6, 6, 6)) < 128, dark);
            EXPECT_GT(test::greySpread(shown, shown.rect()), 100) << std::string(fileExtension(format));
        }
        if (compress->infoButton()->isShowing())
            test::saveScreenshot(*compress->infoButton()->popup(), std::string("format-png-note-") + mode);
        // Hiding the window also closes the open note, so it cannot linger over the resize window.
        window.hide();

        QWidget resizeWindow;
        resizeWindow.setPalette(window.palette());
        resizeWindow.setAutoFillBackground(true);
        resizeWindow.resize(300, 130);
        auto* resize = new SidebarResize(&f.defaults, nullptr, &resizeWindow);
        resize->resize(300, 130);
        resizeWindow.show();
        ProcessParams settings;
        settings.resize.enabled = true;
        settings.resize.mode = ResizeMode::maxWidthHeight;
        f.store(settings);
        test::saveScreenshot(resizeWindow, std::string("resize-max-width-height-") + mode);
        {
            const QImage shown = test::picture(resizeWindow);
            EXPECT_EQ(test::greyAt(shown, QRect(0, shown.height() - 6, 6, 6)) < 128, dark);
            EXPECT_GT(test::greySpread(shown, shown.rect()), 100);
        }
        // Crop is added to the same settings, so Resize stays enabled in them while the preset
        // takes over the size and the info button appears.
        settings.crop.enabled = true;
        settings.crop.ratio = "instagram.portrait";
        f.store(settings);
        resize->infoButton()->click();
        test::saveScreenshot(resizeWindow, std::string("resize-crop-sets-size-") + mode);
        test::saveScreenshot(*resize->infoButton()->popup(), std::string("resize-crop-note-") + mode);
    }
}

} // namespace
} // namespace pluff
