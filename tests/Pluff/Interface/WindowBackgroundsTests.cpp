/*
 * Checks the window background helpers by grabbing real widgets and reading single pixels. Each
 * helper is applied to a ready-made widget: a toolbar with or without its bottom line, and a list
 * that lets its parent show through. The material view is asked for its colour directly, without
 * being shown.
 */
#include "Pluff/Interface/Widgets/WindowBackgrounds.h"

#include "tests/Support/WindowTests.h"

#include <QListWidget>
#include <QMainWindow>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Pending events run first, so layout and palette changes are in the picture. RGB32 drops
// transparency, so pixels compare equal to opaque palette colours.
QImage drawn(QWidget& widget) {
    test::widgetsApp().processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(WindowBackgrounds, TheToolbarIsOpaqueWithAHairlineWhenAsked) {
    test::widgetsApp();
    QMainWindow window;
    auto* toolbar = window.addToolBar("Main");
    toolbar->addAction("Action");
    toolbar->setMinimumHeight(40);
    window.setCentralWidget(new QWidget);
    window.resize(400, 200);
    applyWindowToolbarBackground(*toolbar, true);
    window.show();

    const QColor windowColor = toolbar->palette().color(QPalette::Window);
    QImage image = drawn(*toolbar);
    const int width = image.width();
    // Probed 5 from the right end, away from the action at the left, where only the background is
    // drawn.
    EXPECT_EQ(image.pixelColor(width - 5, 5), windowColor) << "the toolbar's own colour";
    const QColor line = image.pixelColor(width - 5, image.height() - 1);
    EXPECT_NE(line, windowColor) << "the separator along the bottom edge";
    EXPECT_EQ(image.pixelColor(width - 5, image.height() - 2), windowColor) << "one pixel high";
    EXPECT_EQ(image.pixelColor(2, image.height() - 1), line) << "as wide as the toolbar";

    // The same call with false has to take away the line drawn before, so it can be used to switch
    // back and forth.
    applyWindowToolbarBackground(*toolbar, false);
    image = drawn(*toolbar);
    EXPECT_EQ(image.pixelColor(width - 5, image.height() - 1), windowColor) << "no line when not asked";
}

TEST(WindowBackgrounds, ATransparentScrollAreaShowsWhatLiesBehind) {
    test::widgetsApp();
    QWidget behind;
    behind.setAutoFillBackground(true);
    QPalette palette = behind.palette();
    palette.setColor(QPalette::Window, QColor(10, 120, 40));
    behind.setPalette(palette);
    auto* layout = new QVBoxLayout(&behind);
    // Without margins the list covers the whole parent, so the probe at (100, 60) falls on the
    // list.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget;
    layout->addWidget(list);
    behind.resize(200, 120);
    behind.show();
    // A list paints its own base colour at first. This shows that the green seen afterwards comes
    // from the call.
    EXPECT_NE(drawn(behind).pixelColor(100, 60), QColor(10, 120, 40));
    applyTransparentScrollBackground(*list);
    EXPECT_EQ(drawn(behind).pixelColor(100, 60), QColor(10, 120, 40));
}

TEST(WindowBackgrounds, MaterialLooksTheSameInAnInactiveWindow) {
    test::widgetsApp();
    VisualEffectView view(VisualEffectView::Material::sidebar, VisualEffectView::BlendingMode::withinWindow);
    QPalette palette = view.palette();
    // The view is not shown, so its window is not active and a plain palette lookup could give
    // this red. The colour has to come from the Active group instead.
    palette.setColor(QPalette::Inactive, QPalette::Window, Qt::red);
    palette.setColor(QPalette::Active, QPalette::Window, QColor(40, 40, 40));
    view.setPalette(palette);
    const QColor color = view.materialColor();
    EXPECT_NE(color.red(), 255);
    EXPECT_LT(color.alphaF(), 1.0);
}

} // namespace
} // namespace pluff
