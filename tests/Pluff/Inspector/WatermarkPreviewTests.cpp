/*
 * Drives the watermark preview widget and the number field with simulated input and checks what
 * they show and emit. The preview is refreshed with a picture, clicked to obtain a location, given
 * that location back for its caption, and then hovered to fade its markers in and out. The number
 * field reports edits through a signal whose values are collected and compared in order. The
 * application object must exist before the first widget, and the reduced motion override is shared
 * by all toggles, so it has to be cleared again.
 */
#include "Pluff/Inspector/Widgets/WatermarkPreview.h"
#include "Pluff/Inspector/Widgets/WatermarkNumberField.h"

#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "tests/PluffCore/Watermark/WatermarkTestSupport.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

TEST(WatermarkPreview, ClicksHoverCaptionAndScreenshots) {
    test::widgetsApp();
    for (const bool dark : {false, true}) {
        QWidget window;
        window.setPalette(dark ? PluffState::darkPalette() : PluffState::lightPalette());
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* preview = new WatermarkPreview;
        layout->addWidget(preview);
        layout->addStretch();
        window.resize(260, 260);
        EXPECT_TRUE(preview->picture().isNull()) << "a 4:3 box until the first refresh";

        WatermarkParams text(true, WatermarkKind::text, "© {{year}}");
        text.size = 40;
        text.color = Color::rgba(1, 1, 1, 1);
        const WatermarksParams watermarks{true, {text}};
        // The placeholder case runs in the light pass alone; the dark pass goes from the null
        // picture straight to a real source.
        if (!dark) {
            preview->refresh(watermarks, std::nullopt, std::nullopt);
            EXPECT_EQ(preview->picture().width(), 400) << "no item: the placeholder picture";
        }
        preview->refresh(watermarks, test::solidImage(256, 192, {40, 90, 160, 255}), 6000.0);
        EXPECT_EQ(preview->picture().size(), QSize(400, 300));
        window.show();
        // Lets the event loop run once so the window is shown and laid out before the preview's
        // width is read below.
        QTest::qWait(1);

        WatermarkLocation chosen = WatermarkLocation::none;
        QObject::connect(preview, &WatermarkPreview::locationChosen, [&](WatermarkLocation l) { chosen = l; });
        const int w = preview->width();
        // The picture is 4:3, so its height follows from the width. The click at half of both
        // therefore lands in the centre cell.
        const int h = w * 3 / 4;
        QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(chosen, WatermarkLocation::topLeft);
        QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        EXPECT_EQ(chosen, WatermarkLocation::middleCenter);
        // The location is handed back by hand, as the owner of the widget would do after the
        // signal; the caption is checked after this call.
        preview->setLocation(chosen);
        EXPECT_EQ(preview->caption()->text(), "Center");
        preview->setLocation(WatermarkLocation::tile);
        EXPECT_EQ(preview->caption()->text(), "Click the preview to place it");
        preview->setLocation(WatermarkLocation::bottomRight);

        // Hover is simulated with events sent directly to the widget, so the real pointer position
        // does not matter.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(preview, &enter);
        EXPECT_TRUE(preview->isHovering());
        EXPECT_LT(preview->markerOpacity(), 1) << "the markers fade in";
        // Waits at most two seconds and stops as soon as the fade ends. The return value is not
        // needed, because the next check fails if the time ran out.
        QTest::qWaitFor([&] { return preview->markerOpacity() == 1; }, 2000);
        EXPECT_EQ(preview->markerOpacity(), 1);
        test::saveScreenshot(window, dark ? "watermark-preview-dark" : "watermark-preview-light");
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(preview, &leave);
        EXPECT_FALSE(preview->isHovering());
        EXPECT_GT(preview->markerOpacity(), 0) << "and out";
        QTest::qWaitFor([&] { return preview->markerOpacity() == 0; }, 2000);
        EXPECT_EQ(preview->markerOpacity(), 0);

        // With the override on, the opacity must reach its end value inside sendEvent, so there is
        // no waiting between the events and the checks.
        InspectorToggle::setReducedMotionOverride(true);
        QCoreApplication::sendEvent(preview, &enter);
        EXPECT_EQ(preview->markerOpacity(), 1) << "no fade with reduced motion";
        QCoreApplication::sendEvent(preview, &leave);
        EXPECT_EQ(preview->markerOpacity(), 0);
        // Clearing the override matters for the second pass of the loop, which expects a visible
        // fade again.
        InspectorToggle::setReducedMotionOverride(std::nullopt);
    }
}

TEST(WatermarkNumberField, TypingArrowsRoundingAndTheRange) {
    test::widgetsApp();
    WatermarkNumberField inset(0, 2000);
    std::vector<double> written;
    QObject::connect(&inset, &WatermarkNumberField::lengthEdited, [&](double v) { written.push_back(v); });
    inset.setLength(20);
    inset.clear();
    QTest::keyClicks(&inset, "2500");
    // Each key writes the number typed so far: 2, 25, 250, and then 2500 cut to the maximum of
    // 2000. The list starts with 2, so neither setLength nor clear emits an edit.
    EXPECT_EQ(written, (std::vector<double>{2, 25, 250, 2000}));
    EXPECT_EQ(inset.text(), "2000");

    written.clear();
    inset.setRange(0, 50);
    inset.setLength(5);
    inset.clear();
    QTest::keyClicks(&inset, "60");
    // The narrower range applies to the next typing: 6 passes and 60 becomes 50. Changing the
    // range and the length added no entries of their own.
    EXPECT_EQ(written, (std::vector<double>{6, 50}));
    inset.setLength(0);
    QTest::keyClick(&inset, Qt::Key_Down);
    EXPECT_EQ(written.back(), 0) << "Down at the bottom keeps the bottom";

    WatermarkNumberField size(1, 100);
    written.clear();
    QObject::connect(&size, &WatermarkNumberField::lengthEdited, [&](double v) { written.push_back(v); });
    size.setLength(20.5);
    EXPECT_EQ(size.text(), "21");
    QTest::keyClick(&size, Qt::Key_Up);
    // The step writes a whole number: from 20.5, shown as 21, Up gives 22 and not 21.5.
    EXPECT_EQ(written, (std::vector<double>{22}));
    size.setLength(100);
    QTest::keyClick(&size, Qt::Key_Up);
    EXPECT_EQ(written.back(), 100) << "Up at the top keeps the top";
    size.setLength(std::nan(""));
    // NaN is shown as 0 even though this field's range starts at 1.
    EXPECT_EQ(size.text(), "0");
}

} // namespace
} // namespace pluff
