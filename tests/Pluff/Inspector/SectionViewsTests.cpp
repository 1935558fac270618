/*
 * Drives the rotate and adjustments sidebar sections as a user would and reads the outcome back
 * from the settings store. Data goes both ways: a control writes through the defaults, and a write
 * made elsewhere must show up in the controls. The expected values follow the same showing and
 * neutrality rules as the pure edit functions. Each test has its own settings file, so it starts
 * from fresh values.
 */
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Inspector/Widgets/SidebarRotate.h"

#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Interface/InspectorCardExpansion.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct SectionFixture {
    // Members are initialised in the order they are declared, so the application exists before a
    // test can create a widget. For the same reason defaults comes after dir, whose path it needs.
    bool appReady = (test::widgetsApp(), true);
    test::ScratchDir dir;
    UserDefaults defaults{std::make_shared<QSettings>(QString::fromStdString((dir / "s.ini").string()),
                                                      QSettings::IniFormat)};
    ProcessParams stored() const { return loadStoredSettings(defaults); }
};

TEST(SidebarRotate, ControlsWriteTheRulesAndFollowTheStoredSettings) {
    SectionFixture f;
    SidebarRotate rotate(&f.defaults);
    EXPECT_EQ(rotate.expansionKey(), inspectorSectionExpandedKey("Rotate"));
    EXPECT_FALSE(rotate.isExpanded()) << "collapsed until expanded once";
    EXPECT_EQ(rotate.turnPicker()->currentText(), "None");
    EXPECT_FALSE(rotate.autoRotateBox()->isChecked()) << "fresh settings store auto on, but rotation is off";

    // Emits the picker's signal directly, so the test does not depend on how its popup is opened.
    emit rotate.turnPicker()->selectionChosen(90);
    RotateParams expected;
    expected.enabled = true;
    expected.automatic = false;
    expected.degrees = 90;
    EXPECT_EQ(f.stored().rotate, expected);
    EXPECT_EQ(rotate.turnPicker()->currentText(), QString::fromUtf8("90° Right"));

    rotate.straightenBox()->click();
    EXPECT_TRUE(f.stored().rotate.straighten);
    EXPECT_TRUE(rotate.straightenBox()->isChecked());

    ProcessParams settings;
    settings.rotate.enabled = true;
    settings.rotate.degrees = -90;
    // Written past the widget on purpose: the section has to notice the change itself. The stored
    // -90 is shown as 270, which is the left turn.
    storeSettings(f.defaults, settings);
    EXPECT_EQ(rotate.turnPicker()->currentText(), QString::fromUtf8("90° Left"));
}

TEST(SidebarAdjustments, SlidersTextsAndTheResetButton) {
    SectionFixture f;
    SidebarAdjustments adjustments(&f.defaults);
    using AdjustmentEdits::Value;
    QToolButton* reset = adjustments.resetButton();
    // The button is hidden through its opacity, not by hiding the widget, so both states are
    // checked. The cast relies on the button carrying a QGraphicsOpacityEffect.
    auto resetShown = [&] {
        return reset->isEnabled() && static_cast<QGraphicsOpacityEffect*>(reset->graphicsEffect())->opacity() > 0;
    };
    QStringList texts;
    for (const auto& row : AdjustmentEdits::rows()) texts.append(adjustments.valueText(row.value)->text());
    EXPECT_EQ(texts, QStringList({"0%", "100%", "0%", "0%", "0%", "0%"}));
    EXPECT_FALSE(resetShown());

    DoubleSlider* brightness = adjustments.slider(Value::brightness);
    brightness->setValue(7000); // 0.2 on −0.5 … 0.5
    EXPECT_EQ(f.stored().adjustments.brightness(), 0.2);
    EXPECT_TRUE(f.stored().adjustments.enabled());
    EXPECT_EQ(adjustments.valueText(Value::brightness)->text(), "20%");
    EXPECT_TRUE(resetShown());
    // The middle of the slider's range is 0, the neutral brightness, so the section switches
    // itself off again.
    brightness->setValue(5000);
    EXPECT_FALSE(f.stored().adjustments.enabled());

    adjustments.slider(Value::sepia)->setValue(40); // 0.004
    EXPECT_FALSE(f.stored().adjustments.enabled()) << "0.004 counts as neutral";
    EXPECT_FALSE(resetShown());
    EXPECT_EQ(adjustments.valueText(Value::sepia)->text(), "0%");

    // The slider's lowest position still reads 1%, so contrast does not go down to zero.
    adjustments.slider(Value::contrast)->setValue(0);
    EXPECT_EQ(adjustments.valueText(Value::contrast)->text(), "1%");
    QTest::mouseDClick(adjustments.valueText(Value::contrast), Qt::LeftButton);
    EXPECT_EQ(f.stored().adjustments.contrast(), 1);

    adjustments.slider(Value::vibrance)->setValue(6000);
    adjustments.slider(Value::contrast)->setValue(7500);
    // A double click on the text puts this one value back to neutral, while the reset button below
    // restores all of them.
    QTest::mouseDClick(adjustments.valueText(Value::contrast), Qt::LeftButton);
    EXPECT_TRUE(f.stored().adjustments.enabled()) << "vibrance is still away from neutral";
    reset->click();
    EXPECT_EQ(f.stored().adjustments, AdjustmentsParams());
    EXPECT_FALSE(resetShown());
}

} // namespace
} // namespace pluff
