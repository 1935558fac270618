/*
 * Checks the small inspector controls: picker, toggle, disclosure button and labelled field. The
 * tests set state through the setters, then send clicks, keys or hover events and compare the
 * emitted signals with what the control shows. The picker works with option values, not rows, and
 * must keep its items unless a title changes. The toggle reports a click and leaves its state to
 * the owner, whereas the disclosure button changes itself. The reduced motion override is shared
 * by all toggles and is cleared after use.
 */
#include "Pluff/Interface/Widgets/InspectorControls.h"

#include "Pluff/Interface/Widgets/PluffState.h"
#include "tests/Support/WindowTests.h"

#include <QLabel>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace pluff {
namespace {

using Options = std::vector<InspectorPicker::Option>;

Options sizes() { return {{"Small", 1}, {"Medium", 2}, {"Large", 3}}; }

QStringList titlesOf(const InspectorPicker& picker) {
    QStringList titles;
    for (int row = 0; row < picker.count(); ++row) titles << picker.itemText(row);
    return titles;
}

TEST(InspectorPicker, SelectionAndDisabledChangesKeepTheItemsATitleChangeRebuilds) {
    test::widgetsApp();
    InspectorPicker picker(QStringLiteral("Size"));
    picker.setOptions(sizes());
    picker.setSelection(2);
    // A baseline, since filling the picker may already count as a build; later checks compare with
    // it.
    const int builds = picker.rebuildCount();
    // Kept as a pointer because a rebuild replaces the items, which equal titles alone would not
    // reveal.
    QStandardItem* first = picker.itemModel()->item(0);
    EXPECT_EQ(picker.currentIndex(), 1);
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Size"));

    picker.setSelection(3);
    // These are values, not rows: value 1 belongs to row 0, which is the item found disabled
    // below.
    picker.setDisabledValues({1});
    picker.setOptions(sizes()); // the same titles again
    EXPECT_EQ(picker.rebuildCount(), builds);
    EXPECT_EQ(picker.itemModel()->item(0), first) << "the items stay";
    EXPECT_EQ(picker.currentIndex(), 2);
    EXPECT_FALSE(picker.itemModel()->item(0)->isEnabled());
    EXPECT_TRUE(picker.itemModel()->item(1)->isEnabled());

    picker.setOptions({{"Small", 1}, {"Medium", 2}, {"Huge", 3}});
    // One changed title costs one rebuild, after which selection and disabled set must be applied
    // to the new items.
    EXPECT_EQ(picker.rebuildCount(), builds + 1);
    EXPECT_EQ(titlesOf(picker), (QStringList{"Small", "Medium", "Huge"}));
    EXPECT_EQ(picker.currentIndex(), 2) << "the selection is shown again after the rebuild";
    EXPECT_FALSE(picker.itemModel()->item(0)->isEnabled()) << "and the disabled set";
}

TEST(InspectorPicker, NoMatchShowsNothingEqualValuesShowTheFirstDisabledCannotBeChosen) {
    test::widgetsApp();
    InspectorPicker picker;
    picker.setOptions({{"A", 1}, {"B", 2}, {"B again", 2}, {"C", 3}});
    picker.setSelection(9);
    EXPECT_EQ(picker.currentIndex(), -1) << "a selection matching no option shows no item";
    picker.setSelection(2);
    EXPECT_EQ(picker.currentIndex(), 1) << "equal values: the first is shown";

    std::vector<QVariant> chosen;
    QObject::connect(&picker, &InspectorPicker::selectionChosen, [&](const QVariant& value) { chosen.push_back(value); });
    picker.setDisabledValues({3});
    picker.show();
    picker.setFocus();
    QTest::keyClick(&picker, Qt::Key_End); // the last entry is disabled: the key lands on an enabled one or nowhere
    // Row 3 holds value 3. Emitting the signal directly skips the menu's own protection, so the
    // picker itself has to turn the disabled entry away.
    emit picker.activated(3);              // as if the menu reported the disabled entry
    EXPECT_TRUE(std::none_of(chosen.begin(), chosen.end(), [](const QVariant& v) { return v == 3; }));
    EXPECT_NE(picker.currentIndex(), 3);
    emit picker.activated(0);
    ASSERT_FALSE(chosen.empty());
    // Shows that the connection works, so the absence of value 3 above means something.
    EXPECT_EQ(chosen.back(), QVariant(1)) << "an enabled entry writes its value";
}

TEST(InspectorToggle, AClickCallsTheActionWithoutFlipping) {
    test::widgetsApp();
    InspectorToggle toggle;
    toggle.setOn(false);
    int clicks = 0;
    QObject::connect(&toggle, &QAbstractButton::clicked, [&] { ++clicks; });
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton, Qt::NoModifier, QPoint(13, 9));
    EXPECT_EQ(clicks, 1);
    // The click is only a request; the state changes when the owner calls setOn.
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(toggle.accessibleDescription(), QStringLiteral("Off"));
    toggle.setOn(true);
    EXPECT_EQ(toggle.accessibleDescription(), QStringLiteral("On"));
}

// Renders onto a transparent image with the flag for the window background left out, so the alpha
// of a pixel comes from the control's own drawing.
QImage drawnAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(InspectorToggle, DisabledIsDrawnFaintAndIgnoresHover) {
    test::widgetsApp();
    InspectorToggle toggle;
    toggle.setPalette(PluffState::lightPalette());
    toggle.resize(26, 18);
    toggle.setOn(true);
    const QColor hoverFree = toggle.trackColor();
    // With the toggle on, the point (18, 9) lies on the knob, which is opaque while the control is
    // enabled.
    const int knobAlpha = drawnAlone(toggle).pixelColor(18, 9).alpha();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&toggle, &enter);
    EXPECT_NE(toggle.trackColor(), hoverFree) << "hover brightens the track";
    toggle.setEnabled(false);
    // The pointer has not left, so disabling alone must bring back the colour without hover.
    EXPECT_EQ(toggle.trackColor(), hoverFree) << "but not while disabled";
    const int faintAlpha = drawnAlone(toggle).pixelColor(18, 9).alpha();
    EXPECT_EQ(knobAlpha, 255);
    // 45 % opacity gives 0.45 × 255 = 114.75, and the tolerance of 3 absorbs rounding.
    EXPECT_NEAR(faintAlpha, 0.45 * 255, 3);
}

TEST(InspectorToggle, ReduceMotionMovesTheKnobAtOnce) {
    test::widgetsApp();
    InspectorToggle toggle;
    toggle.show();
    // Forces animation on, so the result does not depend on the system setting of the machine
    // running the test.
    InspectorToggle::setReducedMotionOverride(false);
    toggle.setOn(true);
    // Read before any event is handled, so a sliding knob cannot have arrived yet.
    EXPECT_LT(toggle.knobPosition(), 1.0) << "the knob slides";
    InspectorToggle::setReducedMotionOverride(true);
    toggle.setOn(false);
    EXPECT_EQ(toggle.knobPosition(), 0.0) << "no animation under reduce motion";
    // The override is static and would otherwise carry over into later tests.
    InspectorToggle::setReducedMotionOverride(std::nullopt);
}

TEST(InspectorDisclosureButton, HelpFollowsTheExpansionAndDisabledTakesNoClick) {
    test::widgetsApp();
    InspectorDisclosureButton button(QStringLiteral("Crop"));
    std::vector<bool> requests;
    QObject::connect(&button, &InspectorDisclosureButton::expandedChanged, [&](bool e) { requests.push_back(e); });
    button.show();
    EXPECT_EQ(button.toolTip(), QStringLiteral("Show Crop controls"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(requests, std::vector<bool>{true});
    // The button flips itself on a click, so the help text changes without a call to setExpanded.
    EXPECT_EQ(button.toolTip(), QStringLiteral("Hide Crop controls"));
    button.setEnabled(false);
    button.setExpanded(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Neither setExpanded nor the click on the disabled button added a request, yet the help text
    // below still follows the new state.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Show Crop controls"));
}

TEST(ActionField, TheLabelHasItsFixedWidthAndTheContentTheRest) {
    test::widgetsApp();
    auto* content = new QLabel(QStringLiteral("value"));
    ActionField field(QStringLiteral("A rather long label"), 70, content);
    field.resize(300, 30);
    field.show();
    // Lets the layout place the children before their geometry is read.
    test::widgetsApp().processEvents();
    EXPECT_EQ(field.label()->width(), 70);
    // The 70-pixel label plus a gap of 8 puts the content at 78, leaving 222 of the 300 pixels for
    // it.
    EXPECT_EQ(content->x(), 78);
    EXPECT_EQ(content->width(), 300 - 78);
    EXPECT_GE(field.height(), 24);
    EXPECT_TRUE(field.label()->alignment().testFlag(Qt::AlignRight));
}

} // namespace
} // namespace pluff
