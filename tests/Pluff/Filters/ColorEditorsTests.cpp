/*
 * Drives the colour grade and colour cube editors as a user would, with mouse events, button
 * clicks and file imports, then checks the filter behind each editor, the texts shown and the
 * drawn pixels. Each test builds a host that owns a filter and shows its editor in a window. Edits
 * flow both ways: pointer and slider input must land in the filter's parameters, and parameters
 * set on the filter must show in the editor. Cube imports finish later, through a callback, so
 * those tests run the event loop before looking at results.
 */
#include "Pluff/Filters/Widgets/ColorCubeEditor.h"

#include "Pluff/Filters/OVFilterColorCube.h"
#include "Pluff/Filters/OVFilterColorGrade.h"
#include "Pluff/Filters/Widgets/FilterEditors.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sstream>

namespace pluff {
namespace {

using Point = ColorGradeParameters::Point;

// Handling one event can post others, such as a layout request that leads to a repaint, so a
// single pass could leave the widgets half updated.
void settle() {
    for (int i = 0; i < 3; ++i) test::widgetsApp().processEvents();
}

struct GradeHost {
    // Members are initialised in the order they are declared, so this comma expression creates the
    // application before the QWidget below, which cannot be constructed without one.
    bool appReady = (test::widgetsApp(), true);
    OVFilterColorGrade filter;
    QWidget window;
    QWidget* editor;
    ToneCurveControl* curve;

    // Adding the editor to the layout makes the window its parent and owner, so nothing here
    // deletes it. Members are destroyed in reverse order: the window takes the editor with it
    // while the filter it edits still exists.
    GradeHost() : editor(filterEditor(filter)) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        curve = editor->findChild<ToneCurveControl*>();
        window.show();
        settle();
    }
    // Starts from a copy of the current parameters, so that only the curve changes and the other
    // settings survive.
    void setCurve(std::vector<Point> points) {
        auto p = filter.params();
        p.curve = std::move(points);
        filter.setParams(p);
    }
    // The graph's own coordinates of a point of the unit square.
    QPoint at(double x, double y) const { return QPoint(int(std::lround(x * 180)), int(std::lround((1 - y) * 180))); }
    // Positions round to whole pixels: (0.375, 0.6) becomes pixel (68, 72), which reads back as x
    // = 68 / 180 ≈ 0.378. That is why the tests compare coordinates within 0.01.
    void click(double x, double y) { QTest::mouseClick(curve, Qt::LeftButton, {}, at(x, y)); }
    QPushButton* reset() const { return editor->findChild<QPushButton*>("Reset"); }
    QStringList texts() const {
        QStringList all;
        for (QLabel* label : editor->findChildren<QLabel*>()) all << label->text();
        return all;
    }
};

TEST(ColorGradeEditor, AClickAwayFromHandlesAddsAPointThatFollowsThePointer) {
    GradeHost host;
    ASSERT_TRUE(host.curve);
    // The host's conversion from unit square to pixels multiplies by 180, so every position below
    // depends on this size.
    ASSERT_EQ(host.curve->size(), QSize(180, 180));
    host.click(0.375, 0.6); // between 0.25 and 0.5, far from both handles
    auto curve = host.filter.params().curve;
    // Five neutral points plus the new one, which sorts in at index 2, after 0 and 0.25.
    ASSERT_EQ(curve.size(), 6u);
    EXPECT_NEAR(curve[2].x, 0.375, 0.01);
    EXPECT_NEAR(curve[2].y, 0.6, 0.01);
    EXPECT_FALSE(host.curve->dragging()) << "released";

    // 0.015 in x beside a point (and more than 12 points off its handle): nothing.
    host.click(0.515, 0.1);
    EXPECT_EQ(host.filter.params().curve.size(), 6u);

    // Pressing near a handle picks it up; the first and last keep their x.
    QTest::mousePress(host.curve, Qt::LeftButton, {}, host.at(0, 0));
    QTest::mouseMove(host.curve, host.at(0.2, 0.3));
    QTest::mouseRelease(host.curve, Qt::LeftButton, {}, host.at(0.2, 0.3));
    curve = host.filter.params().curve;
    EXPECT_EQ(curve.front().x, 0);
    EXPECT_NEAR(curve.front().y, 0.3, 0.01);
    QTest::mousePress(host.curve, Qt::LeftButton, {}, host.at(1, 1));
    QTest::mouseMove(host.curve, host.at(0.6, 0.9));
    QTest::mouseRelease(host.curve, Qt::LeftButton, {}, host.at(0.6, 0.9));
    EXPECT_EQ(host.filter.params().curve.back().x, 1);
    // A middle handle stops 0.01 short of its neighbour.
    QTest::mousePress(host.curve, Qt::LeftButton, {}, host.at(0.25, 0.25));
    // The pointer goes far past the next point, the one added near 0.378, so the dragged handle
    // must stop near 0.368. The points thus stay in order of x.
    QTest::mouseMove(host.curve, host.at(0.9, 0.25));
    QTest::mouseRelease(host.curve, Qt::LeftButton, {}, host.at(0.9, 0.25));
    curve = host.filter.params().curve;
    EXPECT_NEAR(curve[1].x, curve[2].x - 0.01, 1e-9);

    // With eight points a click on empty space changes nothing.
    host.setCurve({{0, 0}, {0.14, 0.1}, {0.28, 0.3}, {0.42, 0.4}, {0.56, 0.6}, {0.7, 0.7}, {0.84, 0.9}, {1, 1}});
    // This spot is 0.07 in x from the points at 0.28 and 0.42 and well above both, so only the
    // number of points can be what stops the click.
    host.click(0.35, 0.9);
    EXPECT_EQ(host.filter.params().curve.size(), 8u);
    // An empty stored curve: clicks add nothing.
    host.setCurve({});
    host.click(0.5, 0.9);
    EXPECT_TRUE(host.filter.params().curve.empty());
}

TEST(ColorGradeEditor, TextsAndReset) {
    GradeHost host;
    EXPECT_FALSE(host.reset()->isEnabled()) << "neutral";
    auto p = host.filter.params();
    // Halves round upward in the texts: −33.5 % is shown as -33%, and the hue of 209.5 further
    // down as 210°.
    p.balance = -0.335;
    host.filter.setParams(p);
    // The parameters already differ from neutral here, so the button's state has to follow the
    // effect of the grade and not a plain comparison.
    EXPECT_FALSE(host.reset()->isEnabled()) << "balance alone changes no colour";
    EXPECT_TRUE(host.texts().contains("-33%"));
    p.saturation = 1.25;
    p.shadows.hue = 209.5;
    host.filter.setParams(p);
    EXPECT_TRUE(host.texts().contains("125%"));
    EXPECT_TRUE(host.texts().contains("210°"));
    ASSERT_TRUE(host.reset()->isEnabled());
    host.reset()->click();
    EXPECT_EQ(host.filter.params(), ColorGradeParameters::neutral());
    EXPECT_EQ(host.curve->points().size(), 5u);

    // A slider writes its band value.
    auto* slider = host.editor->findChildren<DoubleSlider*>().front(); // red's hue
    // The top of the slider's range must reach the filter as exactly 60 degrees.
    slider->setValue(slider->maximum());
    EXPECT_EQ(host.filter.params().bands.red.hue, 60);
}

TEST(ColorGradeEditor, ScreenshotOfASixPointCurve) {
    for (const bool dark : {false, true}) {
        GradeHost host;
        host.window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        host.window.setAutoFillBackground(true);
        host.setCurve({{0, 0.05}, {0.2, 0.12}, {0.4, 0.45}, {0.6, 0.7}, {0.8, 0.85}, {1, 0.95}});
        auto p = host.filter.params();
        p.shadows = {209.5, 0.3};
        p.saturation = 1.25;
        host.filter.setParams(p);
        host.window.resize(380, host.window.sizeHint().height());
        settle();
        test::saveScreenshot(host.window, std::string("color-grade-editor") + (dark ? "-dark" : "-light"));
        // Drawn in the palette asked for, with the curve drawn in its control.
        const QImage shown = test::picture(host.window);
        // A 6 × 6 patch that ends 4 pixels short of the right and bottom edges, used to tell a
        // dark background from a light one.
        const QRect corner(shown.width() - 10, shown.height() - 10, 6, 6);
        EXPECT_EQ(test::drawnDark(shown, corner), dark) << test::greyAt(shown, corner);
        ASSERT_TRUE(host.curve);
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, host.window, *host.curve)), 80) << "the curve shows";
    }
}

// The cast to ColorCubeEditor is unchecked, so it relies on filterEditor returning that class for
// this filter. As in GradeHost, the application comes first and the window owns the editor.
struct CubeHost {
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    OVFilterColorCube filter;
    QWidget window;
    ColorCubeEditor* editor;
    CubeHost() : editor(static_cast<ColorCubeEditor*>(filterEditor(filter))) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        window.resize(320, 120);
        window.show();
        settle();
    }
};

// The table's title, its size and the import button's title, each drawn whole.
void expectCubeTextsDrawn(CubeHost& host) {
    const QImage shown = test::picture(host.window);
    // Widths are scaled by the device pixel ratio because the picture is measured in device
    // pixels: a text 100 wide at ratio 2 needs at least 180 pixels of ink. A clipped or shortened
    // text falls below that.
    for (QLabel* label : {host.editor->titleText(), host.editor->sizeText()})
        EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, host.window, *label), 30).width(),
                  0.9 * label->fontMetrics().horizontalAdvance(label->text()) * shown.devicePixelRatio())
            << label->text().toStdString();
    // Trimming 3 from each side keeps the button's frame from counting as ink.
    QPushButton& button = *host.editor->importButton();
    EXPECT_GE(test::inkBounds(shown, test::areaOf(shown, host.window, button).adjusted(3, 3, -3, -3), 40).width(),
              0.9 * button.fontMetrics().horizontalAdvance(button.text()) * shown.devicePixelRatio());
}

TEST(ColorCubeEditor, ShowsTheTableAndImportsCubeFiles) {
    CubeHost host;
    EXPECT_EQ(host.editor->titleText()->text(), "None");
    EXPECT_EQ(host.editor->titleText()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_EQ(host.editor->sizeText()->text(), "2 × 2 × 2");
    EXPECT_EQ(host.editor->importButton()->text(), "Import .cube File…");
    test::saveScreenshot(host.window, "color-cube-editor-fresh");
    expectCubeTextsDrawn(host);

    // A 1D table of 1024 entries, no title line: the file's name, resampled to 33.
    std::ostringstream film;
    film << "LUT_1D_SIZE 1024\n";
    for (int i = 0; i < 1024; ++i) {
        // Dividing by 1023 makes the last entry exactly 1. The three channels follow different
        // curves, so the table is no identity.
        const double v = i / 1023.0;
        film << v * v << ' ' << v << ' ' << std::sqrt(v) << '\n';
    }
    test::writeFile(host.dir / "Film.cube", film.str());
    // Read off the main thread: the table arrives through the event loop.
    std::optional<bool> took;
    // The optional tells three states apart: empty until the callback runs, then true for an
    // import or false for a failure.
    host.editor->importFile(QString::fromStdString((host.dir / "Film.cube").string()), [&](bool imported) { took = imported; });
    EXPECT_FALSE(took.has_value());
    ASSERT_TRUE(test::runEventsUntil([&] { return took.has_value(); }));
    EXPECT_TRUE(*took);
    settle();
    EXPECT_EQ(host.editor->titleText()->text(), "Film");
    EXPECT_EQ(host.editor->sizeText()->text(), "33 × 33 × 33");
    test::saveScreenshot(host.window, "color-cube-editor-film");
    expectCubeTextsDrawn(host);

    // A bad third line: the alert, the table kept.
    test::writeFile(host.dir / "Broken.cube", "LUT_3D_SIZE 2\n0 0 0\nnot a colour\n");
    // Without this the wait below would end at once on the first import's result.
    took.reset();
    host.editor->importFile(QString::fromStdString((host.dir / "Broken.cube").string()), [&](bool imported) { took = imported; });
    ASSERT_TRUE(test::runEventsUntil([&] { return took.has_value(); }));
    EXPECT_FALSE(*took);
    settle();
    auto* alert = host.window.findChild<QMessageBox*>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Couldn’t import “Broken.cube”");
    EXPECT_FALSE(alert->informativeText().isEmpty());
    EXPECT_EQ(host.editor->titleText()->text(), "Film");
    EXPECT_EQ(host.editor->sizeText()->text(), "33 × 33 × 33");
    alert->close();
}

} // namespace
} // namespace pluff
