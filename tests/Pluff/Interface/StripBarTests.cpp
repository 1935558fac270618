/*
 * Drives a StripBar the way a window would and checks it by state, signals and rendered pixels.
 * The fixture builds a PluffState on scratch settings, and makeStrip hangs a strip with coloured
 * swatches on it, shows it and lets its events run before a test measures anything. Tests then
 * feed items and selections in, click cells with QTest, and read back the scroll position, the
 * band flags and screenshots. The last tests leave widgets out and paint the selection band
 * straight onto an image, where single pixels can be named.
 */
#include "Pluff/Interface/Widgets/StripBar.h"

#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// A coloured square per item, like an effect preview.
QWidget* swatch(const QString& id) {
    auto* label = new QLabel(id);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(64, 64);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    // The remainder is taken while the hash is still unsigned, so the hue stays within 0 to 359,
    // which fromHsv accepts. The same name gives the same hue, so equal items look equal.
    const int hue = int(qHash(id) % 360);
    palette.setColor(QPalette::Window, QColor::fromHsv(hue, 90, 200));
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

class StripBarTest : public ::testing::Test {
protected:
    // The application has to exist before any widget or palette is touched, so it is fetched
    // before the state is built.
    void SetUp() override {
        test::widgetsApp();
        state = std::make_unique<PluffState>(defaults, nullptr);
    }
    void TearDown() override {
        state.reset();
        // The application palette is shared by the whole test process, so a default one is put
        // back for the tests that follow.
        QApplication::setPalette(QPalette());
    }

    // Returns a shown strip whose layout has settled. The strip is given a raw pointer to the
    // fixture's state, so a test must let go of it before TearDown resets that state; a local in
    // the test body does.
    std::unique_ptr<StripBar> makeStrip(bool dark, int width = 420) {
        auto strip = std::make_unique<StripBar>(swatch, state.get());
        // The palette is set on the strip itself, so its look does not depend on the application's
        // palette.
        strip->setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        strip->resize(width, int(state->theme().stripBarHeight) + 10);
        strip->show();
        test::widgetsApp().processEvents();
        return strip;
    }

    // Order matters here: the settings path is built from dir, and the state is built on defaults.
    // Members are destroyed in reverse, so the directory goes last.
    test::ScratchDir dir;
    UserDefaults defaults{
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat)};
    std::unique_ptr<PluffState> state;
};

TEST_F(StripBarTest, ASelectedStripLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // applyInterfaceTheme takes no argument, so the choice has to be stored in the shared
        // defaults before the call.
        storeInterfaceTheme(defaults, dark ? InterfaceTheme::dark : InterfaceTheme::light);
        state->applyInterfaceTheme();
        auto strip = makeStrip(dark);
        strip->setItems({"Original", "Warm", "Cool", "Mono", "Fade", "Film", "Glow"});
        strip->setSelection(QStringLiteral("Cool"));
        int added = 0;
        strip->setAddAction([&] { ++added; });
        test::saveScreenshot(*strip, dark ? "strip-dark" : "strip-light");
        EXPECT_EQ(strip->scrollArea()->horizontalScrollBar()->value(), 0) << "the selected item was in view already";
        EXPECT_TRUE(strip->cellShowsBand(2));
        EXPECT_FALSE(strip->cellShowsBand(1));
        // The accent band runs along the selected cell's edge only; every cell in view shows its
        // swatch and name, and the plus its symbol, on the editor's ground.
        const QImage shown = test::picture(*strip);
        const QColor accent = strip->palette().color(QPalette::Active, QPalette::Highlight);
        for (int i = 0; i < 7; ++i) {
            QWidget& cell = *strip->cell(i);
            // A cell cut off by the scroll area has no complete picture to measure, so only cells
            // whose whole rectangle is visible are checked.
            if (!cell.visibleRegion().boundingRect().contains(cell.rect())) continue;
            // A sliver from 0.5 to 2 across and 16 high around the cell's middle, clear of the
            // corners. For a cell 80 high it runs from 32 to 48.
            const QRect edge = test::areaOf(shown, *strip, cell, QRectF(0.5, cell.height() / 2.0 - 8, 1.5, 16));
            // Two truths are compared: over 60 percent accent must hold for cell 2 and must fail
            // for the other cells.
            EXPECT_EQ(test::shareNear(shown, edge, accent, 30) > 0.6, i == 2) << i;
            // Going 6 in on each side leaves the band out, so what is measured is the cell's
            // content. The limit of 10 is scaled because the picture is in device pixels: at a
            // ratio of 2 it is 20.
            const QRect middle = test::areaOf(shown, *strip, cell, QRectF(cell.rect()).adjusted(6, 6, -6, -6));
            EXPECT_GT(test::inkBounds(shown, middle, 60).width(), 10 * shown.devicePixelRatio()) << "the name of " << i;
        }
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, *strip, *strip->addButton())), 60);

        QTest::mouseClick(strip->addButton(), Qt::LeftButton);
        EXPECT_EQ(added, 1);
        std::vector<QString> chosen;
        // Connected after the selection of "Cool" above, so the list holds only what the clicks
        // report.
        QObject::connect(strip.get(), &StripBar::selectionChanged, [&](const QString& id) { chosen.push_back(id); });
        QTest::mouseClick(strip->cell(1), Qt::LeftButton);
        QTest::mouseClick(strip->cell(1), Qt::LeftButton);
        EXPECT_EQ(chosen, std::vector<QString>{"Warm"}) << "clicking the selected item keeps it";
        EXPECT_TRUE(strip->cellShowsBand(1));
    }
}

TEST_F(StripBarTest, EmptyShowsTheBackgroundAndThePlusOnly) {
    auto strip = makeStrip(false, 300);
    strip->setItems({});
    const QImage image = strip->grab().toImage();
    test::saveScreenshot(*strip, "strip-empty");
    EXPECT_EQ(image.pixelColor(100, image.height() / 2), state->theme().editorBackgroundColor);
    EXPECT_TRUE(strip->addButton()->isVisible());
    strip->setAddAction({});
    QTest::mouseClick(strip->addButton(), Qt::LeftButton); // nothing to run, nothing happens
    // The button's parent is the cell, so its geometry is the one that has to be square.
    const QRect plusCell = strip->addButton()->parentWidget()->geometry();
    EXPECT_EQ(plusCell.width(), plusCell.height()) << "the plus sits in a square cell";
}

TEST_F(StripBarTest, SelectionFromOutsideScrollsOnlyWhenItChangesToAShownItem) {
    auto strip = makeStrip(false, 260);
    QStringList ids;
    // Twelve items are more than a strip 260 wide can show, which gives the scroll bar something
    // to do.
    for (int i = 0; i < 12; ++i) ids << QStringLiteral("item %1").arg(i);
    strip->setItems(ids);
    test::widgetsApp().processEvents();
    QScrollBar* bar = strip->scrollArea()->horizontalScrollBar();
    // If everything fitted, the scroll checks below would prove nothing, so the test stops here.
    ASSERT_GT(bar->maximum(), 0) << strip->scrollArea()->widget()->width() << " in " << strip->scrollArea()->viewport()->width()
                                 << " min " << strip->scrollArea()->widget()->minimumSizeHint().width() << " cell " << strip->cell(0)->width();
    strip->setSelection(QStringLiteral("not there"));
    EXPECT_EQ(bar->value(), 0) << "no scroll";
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(strip->cellShowsBand(i)) << "and no band";

    strip->setSelection(QStringLiteral("item 11"));
    EXPECT_GT(bar->value(), 0) << "the off-screen item scrolls into view";
    EXPECT_TRUE(strip->cellShowsBand(11));
    // Scrolling back by hand puts the selected item out of view again, so a repeated scroll would
    // show as a value above 0.
    bar->setValue(0);
    strip->setSelection(QStringLiteral("item 11"));
    EXPECT_EQ(bar->value(), 0) << "the same selection again does not scroll";
    strip->setSelection(std::nullopt);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(strip->cellShowsBand(11));
}

// The selection is an id and not a position, so "A" marks cells 0 and 2 together.
TEST_F(StripBarTest, EqualItemsBothShowTheBand) {
    auto strip = makeStrip(false);
    strip->setItems({"A", "B", "A"});
    strip->setSelection(QStringLiteral("A"));
    EXPECT_TRUE(strip->cellShowsBand(0));
    EXPECT_TRUE(strip->cellShowsBand(2));
    EXPECT_FALSE(strip->cellShowsBand(1));
}

// Paints the band alone on a 40 by 40 image at one device pixel per unit, so the tests can name
// exact pixels.
QImage bandOn(QColor fill, qreal radius, bool dark) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(fill);
    QPainter painter(&image);
    paintSelectionBand(painter, QRectF(0, 0, 40, 40), radius, true, dark, QColor(40, 106, 222));
    return image;
}

TEST(SelectionBand, ThreePixelsOfAccentThenOneOfContrast) {
    const QColor accent(40, 106, 222);
    const QColor fill(120, 160, 90);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QImage image = bandOn(fill, 7, dark);
        // Row 20 is half way down, away from the rounding, so the columns show the band's layers
        // in turn: accent in 0 to 2, contrast in 3, fill from 4.
        for (int x : {0, 1, 2}) EXPECT_EQ(image.pixelColor(x, 20), accent) << x;
        EXPECT_EQ(image.pixelColor(3, 20), dark ? QColor(Qt::black) : QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(4, 20), fill);
        EXPECT_EQ(image.pixelColor(20, 39), accent) << "along every edge";
        // With radius 7 the arc's centre is (7, 7). The middle of pixel (0, 0) is about 9.2 away
        // from it, so it lies outside the curve.
        EXPECT_NE(image.pixelColor(0, 0), accent) << "rounded corner";
    }
    const QImage square = bandOn(fill, 0, false);
    EXPECT_EQ(square.pixelColor(0, 0), accent) << "radius 0: square corners";
    // Three in from both edges is where the contrast line turns its own square corner.
    EXPECT_EQ(square.pixelColor(3, 3), QColor(Qt::white));
}

} // namespace
} // namespace pluff
