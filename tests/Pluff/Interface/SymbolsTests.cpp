/*
 * Checks the drawn symbols by counting and comparing pixels instead of matching stored pictures.
 * The names come from symbolNames(), so a symbol added to that table is covered without a change
 * here. Pixmaps are tested for size, coverage and tint, and icons for taking their colour from the
 * palette in force when they are drawn. Tests that change the application palette save it first
 * and put it back at the end, since the whole process shares it. The last test looks at the
 * application's own icon.
 */
#include "Pluff/Interface/Widgets/Symbols.h"

#include "Pluff/Interface/Widgets/PluffState.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pluff {
namespace {

// How many pixels are drawn (alpha above half), and whether all of them have the colour.
std::pair<int, bool> drawnPixels(const QPixmap& pixmap, const QColor& color) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    // Stays true when there is no opaque pixel at all, so the flag alone does not say that
    // something was drawn; the count does.
    bool allColored = true;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Alpha 128 and up counts as drawn, which takes in the stronger half of the
            // antialiased edge.
            if (pixel.alpha() < 128) continue;
            ++count;
            // Only fully opaque pixels are held to the colour. Edge pixels lose precision when
            // their colour is recovered from premultiplied storage, and a difference of 2 per
            // channel allows for rounding.
            if (pixel.alpha() == 255 && (std::abs(pixel.red() - color.red()) > 2 ||
                                         std::abs(pixel.green() - color.green()) > 2 ||
                                         std::abs(pixel.blue() - color.blue()) > 2))
                allColored = false;
        }
    return {count, allColored};
}

TEST(Symbols, EveryNameOfTheTableDrawsInTheGivenColour) {
    // QPixmap needs a running GUI application, so this comes before the first symbol is drawn.
    test::widgetsApp();
    const QColor tint(200, 40, 90);
    for (std::string_view name : symbolNames()) {
        const QPixmap pixmap = symbolPixmap(name, QSize(24, 24), tint, 2);
        // A null pixmap has nothing to measure, so the test ends at the first name that gives one.
        ASSERT_FALSE(pixmap.isNull()) << name;
        // The size asked for is in logical units: 24 at a ratio of 2 gives 48 device pixels.
        EXPECT_EQ(pixmap.size(), QSize(48, 48)) << name;
        EXPECT_EQ(pixmap.devicePixelRatio(), 2) << name;
        const auto [count, colored] = drawnPixels(pixmap, tint);
        EXPECT_GT(count, 40) << name << " draws next to nothing";
        // The upper limit is 1728 of the 2304 pixels, so a plain filled box would fail.
        EXPECT_LT(count, 48 * 48 * 3 / 4) << name << " fills its box";
        EXPECT_TRUE(colored) << name;
    }
}

TEST(Symbols, UnknownNamesAndEmptySizesDrawNothing) {
    test::widgetsApp();
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
    EXPECT_TRUE(symbolPixmap("no.such.symbol", QSize(16, 16), Qt::black).isNull());
    // A width of 0 is enough to make the size empty. The last line shows that "folder" is a known
    // name, so the null result comes from the size.
    EXPECT_TRUE(symbolPixmap("folder", QSize(0, 16), Qt::black).isNull());
    EXPECT_TRUE(hasSymbol("folder"));
}

TEST(Symbols, IconsFollowThePaletteWhenDrawn) {
    QApplication& app = test::widgetsApp();
    const QPalette before = QApplication::palette();
    // Made once, before the palette changes. The same icon must then give the dark and the light
    // colour, so the tint cannot be fixed when the icon is created.
    const QIcon icon = symbolIcon("folder");
    ASSERT_FALSE(icon.isNull());
    for (const QPalette& palette : {PluffState::darkPalette(), PluffState::lightPalette()}) {
        QApplication::setPalette(palette);
        app.processEvents();
        EXPECT_TRUE(drawnPixels(icon.pixmap(QSize(32, 32)), palette.color(QPalette::WindowText)).second);
        // The disabled mode is compared with the text colour of the palette's Disabled group, not
        // with the normal one.
        EXPECT_TRUE(drawnPixels(icon.pixmap(QSize(32, 32), QIcon::Disabled),
                                palette.color(QPalette::Disabled, QPalette::WindowText))
                        .second);
    }
    QApplication::setPalette(before);
}

// Every symbol with its name, for looking at.
TEST(Symbols, ContactSheet) {
    QApplication& app = test::widgetsApp();
    const QPalette before = QApplication::palette();
    for (const auto& [palette, name] : {std::pair{PluffState::lightPalette(), "symbols-light"},
                                        std::pair{PluffState::darkPalette(), "symbols-dark"}}) {
        // Set before the labels are filled: each label keeps a finished pixmap, so a later palette
        // change would not recolour it.
        QApplication::setPalette(palette);
        QWidget sheet;
        sheet.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&sheet);
        int index = 0;
        std::vector<std::pair<std::string_view, QLabel*>> pictures;
        for (std::string_view symbol : symbolNames()) {
            // Adding a label to the grid makes it a child of the sheet, which deletes it at the
            // end of each round.
            auto* picture = new QLabel;
            pictures.emplace_back(symbol, picture);
            picture->setPixmap(symbolIcon(symbol).pixmap(QSize(32, 32)));
            auto* caption = new QLabel(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
            caption->setStyleSheet("font-size: 9px");
            // Six symbols to a line, each line taking two grid rows. Index 8 puts its picture in
            // row 2, column 2 and its caption in row 3 below.
            grid->addWidget(picture, (index / 6) * 2, index % 6, Qt::AlignCenter);
            grid->addWidget(caption, (index / 6) * 2 + 1, index % 6, Qt::AlignCenter);
            ++index;
        }
        sheet.resize(sheet.sizeHint());
        sheet.show();
        app.processEvents();
        test::saveScreenshot(sheet, name);
        // Every symbol draws something on the sheet's ground.
        const QImage shown = test::picture(sheet);
        // Measured only after the sheet is shown and its events have run, because the labels'
        // places are not settled before.
        for (const auto& [symbol, picture] : pictures)
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, sheet, *picture)), 60) << symbol;
    }
    QApplication::setPalette(before);
}

} // namespace
} // namespace pluff

namespace pluff {
namespace {

TEST(ProgramIcon, IsSetOnTheApplication) {
    test::widgetsApp();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QPixmap pixmap = icon.pixmap(QSize(256, 256));
    ASSERT_FALSE(pixmap.isNull());
    const QImage image = pixmap.toImage();
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0) << "rounded corners";
    EXPECT_EQ(image.pixelColor(128, 128).alpha(), 255);
    // Saved for looking at; save returns false on failure, so an unwritable output directory fails
    // the test.
    EXPECT_TRUE(pixmap.save(QString::fromStdString((test::outputDir() / "program-icon.png").string())));
}

} // namespace
} // namespace pluff
