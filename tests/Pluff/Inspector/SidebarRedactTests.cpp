/*
 * Tests the sidebar's redaction section and its colour row against a settings file in a scratch
 * folder. A RedactFixture owns the folder and the UserDefaults on it, and the section gets a
 * pointer to those defaults, so the two meet in the stored ProcessParams. The tests change one
 * side, by storing params or by driving a widget, and read the other side back at once, which
 * needs the section to react synchronously. The last test draws the section in both palettes and
 * modes and measures pixels.
 */
#include "Pluff/Inspector/Widgets/SidebarRedact.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Redact/RedactStyleSwitch.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct RedactFixture {
    // Members are initialised in declaration order, so the application object exists before the
    // settings are created. The comma expression drops the call's result and yields true.
    bool appReady = (test::widgetsApp(), true);
    // Declared before defaults because the ini path is built from it. Destruction runs the other
    // way, so defaults lets go of its QSettings while the folder still exists.
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    ProcessParams stored() const { return loadStoredSettings(defaults); }
    // Loads the whole ProcessParams and writes it back, so an edit to the redaction part keeps the
    // other settings as they were stored.
    void store(const std::function<void(RedactParams&)>& edit) {
        ProcessParams settings = stored();
        edit(settings.redact);
        storeSettings(defaults, settings);
    }
    // Joins the names without a separator, so two rings at once would read like "RedOrange" and
    // fail a comparison with a single name.
    static QString ringed(const HighlighterColorRow& row) {
        QString names;
        for (HighlighterSwatch* swatch : row.swatches())
            if (swatch->isSelected()) names += swatch->toolTip();
        if (row.customSwatch()->isSelected()) names += "custom";
        return names;
    }
};

TEST(HighlighterColorRow, MatchingAndMetrics) {
    test::widgetsApp();
    HighlighterColorRow row;
    row.setColor(QColor::fromRgbF(0.905f, 0.2f, 0.185f));
    EXPECT_EQ(RedactFixture::ringed(row), "Red");
    row.setColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(RedactFixture::ringed(row), "custom");
    // This triple differs slightly from the first one and still has to land on Red, so matching
    // works with a tolerance and not by equality.
    row.setColor(QColor::fromRgbF(0.91f, 0.204f, 0.18f, 0.3f));
    EXPECT_EQ(RedactFixture::ringed(row), "Red") << "opacity is not compared";
    EXPECT_FALSE(swatchColorsMatch(QColor(), QColor(Qt::black))) << "an invalid colour matches nothing";
    row.setColor(QColor());
    EXPECT_EQ(RedactFixture::ringed(row), "custom");

    // Diameter and spacing by width: 7 swatches and a divider.
    struct Case {
        double width, diameter, spacing;
    };
    // The cases fit width = 7 diameters + 7 gaps + 1. The gaps grow first, up to 7 at width 148,
    // then the diameter up to 22, then the gaps again: (120 - 98 - 1) / 7 = 3, (200 - 49 - 1) / 7
    // = 21.43, (220 - 154 - 1) / 7 = 9.29.
    for (const Case& c : {Case{100, 14, 0.14}, Case{120, 14, 3}, Case{148, 14, 7}, Case{200, 21.43, 7},
                          Case{220, 22, 9.29}}) {
        const auto m = HighlighterSwatchMetrics::make(7, 1, c.width);
        EXPECT_NEAR(m.diameter, c.diameter, 0.01) << c.width;
        EXPECT_NEAR(m.spacing, c.spacing, 0.01) << c.width;
    }
    EXPECT_EQ(HighlighterSwatchMetrics::idealWidth(7, 1), 148);

    // A click picks a palette colour; the wheel opens a dialog without alpha whose picks are stored.
    row.resize(200, 30);
    QColor chosen;
    QObject::connect(&row, &HighlighterColorRow::colorChosen, [&](const QColor& c) { chosen = c; });
    QTest::mouseClick(row.swatches()[5], Qt::LeftButton, {}, row.swatches()[5]->rect().center());
    EXPECT_TRUE(swatchColorsMatch(chosen, HighlighterColorRow::palette()[5].color));
    QTest::mouseClick(row.customSwatch(), Qt::LeftButton, {}, row.customSwatch()->rect().center());
    ASSERT_TRUE(row.colorDialog());
    EXPECT_FALSE(row.colorDialog()->isModal());
    EXPECT_FALSE(row.colorDialog()->testOption(QColorDialog::ShowAlphaChannel));
    row.colorDialog()->setCurrentColor(QColor::fromRgbF(0.912f, 0.2f, 0.18f));
    EXPECT_EQ(RedactFixture::ringed(row), "Red") << "a panel colour near Red selects Red";
    row.colorDialog()->close();
}

TEST(SidebarRedact, RowsModesAndControls) {
    RedactFixture f;
    SidebarRedact section(&f.defaults);
    EXPECT_EQ(section.shownRows(), (QStringList{"Mode", "Color", "Detect"}));
    EXPECT_EQ(section.shownDetectionBoxes(), (QStringList{"QR & barcodes", "Names", "Email", "Codes", "All text"}));
    EXPECT_EQ(RedactFixture::ringed(*section.colorRow()), "Orange");
    EXPECT_TRUE(section.detectionBox("Codes")->toolTip().startsWith("Serial numbers"));

    // A detection box does not switch the section on; a mode choice does.
    f.store([](RedactParams& r) { r.enabled = false; });
    section.detectionBox("Names")->click();
    EXPECT_TRUE(f.stored().redact.detectNames);
    ProcessParams bypassed = f.stored();
    bypassed.bypassed.insert("redact");
    storeSettings(f.defaults, bypassed);
    f.store([](RedactParams& r) { r.enabled = false; });
    emit section.modePicker()->selectionChosen(int(RedactMode::highlight));
    EXPECT_TRUE(f.stored().redact.enabled);
    EXPECT_EQ(f.stored().redact.mode, RedactMode::highlight);
    EXPECT_EQ(RedactFixture::ringed(*section.colorRow()), "Yellow");
    // A colour in highlight mode leaves the redaction colour alone.
    emit section.colorRow()->colorChosen(HighlighterColorRow::palette()[4].color);
    EXPECT_NE(f.stored().redact.highlightColor, RedactParams::defaultHighlightColor);
    EXPECT_EQ(f.stored().redact.appearance.color, RedactAppearance::defaultColor);
    // Each mode keeps its own colour: the pick above went to highlightColor, so going back to
    // redact rings Orange again.
    emit section.modePicker()->selectionChosen(int(RedactMode::redact));
    EXPECT_EQ(RedactFixture::ringed(*section.colorRow()), "Orange");

    // Amount: only in redact mode with an offered, non-solid style.
    f.store([](RedactParams& r) {
        r.appearance.style = RedactStyle::pixelate;
        r.appearance.amount = 0.125;
    });
    EXPECT_EQ(section.shownRows(), (QStringList{"Mode", "Color", "Detect"})) << "pixelate not offered";
    // This switch belongs to the process and not to the section. It has to be turned off again at
    // the end, or later tests in the same run would start with it on.
    setShowsBlurAndPixelate(true);
    // The stored amount is already 0.125, so writing it alone would change nothing; the detour
    // over 0.5 makes both stores real changes.
    f.store([](RedactParams& r) { r.appearance.amount = 0.5; }); // any change brings the rows up to date
    f.store([](RedactParams& r) { r.appearance.amount = 0.125; });
    EXPECT_EQ(section.shownRows(), (QStringList{"Mode", "Color", "Amount", "Detect"}));
    // 0.125 is 12.5 %, and the label rounds the half up.
    EXPECT_EQ(section.amountLabel()->text(), "13%");
    section.amountSlider()->setValue(1000);
    EXPECT_EQ(f.stored().redact.appearance.amount, 1.0);
    EXPECT_EQ(section.amountLabel()->text(), "100%");
    // The wheel over the slider without focus is left to the scrolling panel.
    const QPointF middle(section.amountSlider()->width() / 2.0, section.amountSlider()->height() / 2.0);
    // The amount stands at its maximum, so the notch has to go down (-120): an upward one could
    // not raise it further, and the check would pass even if the slider took the event.
    QWheelEvent wheel(middle, middle, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(section.amountSlider(), &wheel);
    EXPECT_EQ(f.stored().redact.appearance.amount, 1.0);
    f.store([](RedactParams& r) { r.mode = RedactMode::highlight; });
    EXPECT_EQ(section.shownRows(), (QStringList{"Mode", "Color", "Detect"}));
    setShowsBlurAndPixelate(false);
}

TEST(SidebarRedact, Screenshots) {
    RedactFixture f;
    for (const bool dark : {false, true}) {
        for (const RedactMode mode : {RedactMode::redact, RedactMode::highlight}) {
            ProcessParams settings;
            settings.redact.mode = mode;
            storeSettings(f.defaults, settings);
            // The card's open state is stored before the section is built, under "Highlighter" and
            // not the class's name, so that the picture includes the mode picker.
            f.defaults.setValue(inspectorSectionExpandedKey("Highlighter"), true);
            SidebarRedact section(&f.defaults);
            section.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
            section.setAutoFillBackground(true);
            section.resize(300, 260);
            test::saveScreenshot(section, std::string("highlighter-section-") +
                                              (mode == RedactMode::highlight ? "highlight" : "redact") +
                                              (dark ? "-dark" : "-light"));
            // Drawn in the palette asked for, with the mode picker showing its choices.
            const QImage shown = test::picture(section);
            // A 6 × 6 patch that ends 4 pixels from the right and bottom edges, where only the
            // filled background is expected.
            const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
            EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
            // A blank picker would be nearly one grey; a spread above 80 shows that something is
            // drawn against its background.
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, section, *section.modePicker())), 80);
        }
    }
}

} // namespace
} // namespace pluff
