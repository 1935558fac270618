/*
 * Checks the thin wrappers around Qt's own controls: a whole-number field, a button configured
 * from a struct, a click closure and a search field. The common thread is direction. Values
 * written by the program change what a control shows, while input by the user comes back through a
 * signal or closure. The number field also keeps the typed text apart from the value it stands
 * for, and brings the two together when editing ends or the value changes elsewhere.
 */
#include "Pluff/Interface/Widgets/NativeControls.h"

#include "tests/Support/WindowTests.h"

#include <QClipboard>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pluff {
namespace {

class IntFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        // How \"1,200\" and \"12.9\" read depends on the locale, so the default is pinned here. It
        // holds for the whole process, hence the reset in TearDown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        QObject::connect(field, &IntField::valueEdited, [this](qint64 value) { edits.push_back(value); });
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Selecting everything first makes the first key replace the old text. The keys arrive one at
    // a time, so the field also sees each shorter text on the way.
    void type(const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    void leave() {
        // Sent straight to the field, so the test does not depend on the window being active. The
        // real focus does not move.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
    }

    QApplication& app = test::widgetsApp(); // before any widget member
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    // Has no parent at first; adding it to the layout in SetUp hands it to the window.
    IntField* field = new IntField(1200);
    QLineEdit* other = new QLineEdit;
    std::vector<qint64> edits;
};

TEST_F(IntFieldTest, TypingCommitsTheWholePartAndLeavingNormalises) {
    EXPECT_EQ(field->text(), "1200");
    type("12.9");
    EXPECT_EQ(field->value(), 12);
    EXPECT_EQ(field->text(), "12.9");
    leave();
    EXPECT_EQ(field->text(), "12");
    // Only the last edit is compared, because the keys before it may have reported values too,
    // such as 1 for the first digit.
    EXPECT_EQ(edits.back(), 12);
}

// Unreadable text changes no value and reports no edit. Return then replaces it with the value
// still held.
TEST_F(IntFieldTest, LettersLeaveTheValueAndReturnShowsItAgain) {
    type("abc");
    EXPECT_EQ(field->value(), 1200);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "1200");
    EXPECT_TRUE(edits.empty());
}

TEST_F(IntFieldTest, ReadableTextStaysUntilTheValueChangesElsewhere) {
    type("5.0");
    EXPECT_EQ(field->value(), 5);
    EXPECT_EQ(field->text(), "5.0");
    field->setValue(5);
    EXPECT_EQ(field->text(), "5.0") << "the text already reads as the value";
    // \"5.0\" reads as 5, so writing 5 left it alone; 6 no longer matches the text, which is
    // therefore rewritten.
    field->setValue(6);
    EXPECT_EQ(field->text(), "6");
    field->setValue(-1500);
    EXPECT_EQ(field->text(), "-1500") << "a minus sign and no grouping";
}

TEST_F(IntFieldTest, NumbersBeyondSixtyFourBitsAreUnreadable) {
    // regression: converting such a number to an integer was undefined.
    for (const char* text : {"1e30", "1234567890123456789012345", "-1e19", "inf", "nan"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IntField::parse(text));
        // Typed key by key, \"1e30\" would first pass through a readable 1 and change the value.
        QApplication::clipboard()->setText(text); // pasted whole
        field->setFocus();
        field->selectAll();
        field->paste();
        EXPECT_EQ(field->text(), text);
        EXPECT_EQ(field->value(), 1200);
    }
    // The largest 64-bit value must come through exactly; a double cannot hold it and would round
    // it up by one.
    EXPECT_EQ(IntField::parse("9223372036854775807"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(IntField::parse("-7.9"), -7) << "the fraction is cut toward zero";
    EXPECT_EQ(IntField::parse("1,200"), 1200) << "the locale's grouping";
    // In German the point groups and the comma starts the fraction, so this is 1200.5, cut to
    // 1200.
    EXPECT_EQ(IntField::parse("1.200,5", QLocale(QLocale::German, QLocale::Germany)), 1200);
}

using Config = NativeButtonView::Config;

// Image, symbol and state stay at their defaults, which an update treats as not given.
Config titled(const QString& title, bool isToggle, std::function<void()> action) {
    Config config;
    config.title = title;
    config.isToggle = isToggle;
    config.action = std::move(action);
    return config;
}

TEST(NativeButtonView, ImageWinsOverSymbolNeitherGivesNoIcon) {
    test::widgetsApp();
    QPixmap red(8, 8);
    red.fill(Qt::red);
    Config both = titled(QStringLiteral("Exit Preview"), false, {});
    both.image = QIcon(red);
    both.symbolName = QStringLiteral("xmark");
    NativeButtonView button(both);
    EXPECT_EQ(button.icon().cacheKey(), QIcon(button.icon()).cacheKey());
    EXPECT_EQ(button.icon().pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red)) << "the image";
    Config symbolOnly;
    symbolOnly.symbolName = QStringLiteral("xmark");
    button.update(symbolOnly);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.text(), QStringLiteral("Exit Preview")) << "an absent title leaves the title";
    // An empty configuration removes the icon, whereas a missing title keeps the old one.
    button.update({});
    EXPECT_TRUE(button.icon().isNull());
}

TEST(NativeButtonView, DisabledParentAndToggleWithoutStateAndTheNewestAction) {
    test::widgetsApp();
    QWidget parent;
    int first = 0, second = 0;
    auto* toggle = new NativeButtonView(titled(QStringLiteral("Grid"), true, [&] { ++first; }), &parent);
    parent.show();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked()) << "a toggle flips its own look";
    toggle->update(titled(QStringLiteral("Grid"), true, [&] { ++second; }));
    EXPECT_TRUE(toggle->isChecked()) << "without a state binding it keeps its own state";
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1) << "only the newest action runs";
    Config bound = titled(QStringLiteral("Grid"), true, [&] { ++second; });
    bound.state = true;
    // The second click had switched the toggle off, so being checked now can only come from the
    // given state. The unchanged count at the end shows that applying it ran no action.
    toggle->update(bound);
    EXPECT_TRUE(toggle->isChecked()) << "a given state is shown";

    parent.setEnabled(false);
    EXPECT_FALSE(toggle->isEnabled());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(second, 1);
}

TEST(OnAction, ASecondClosureReplacesTheFirst) {
    test::widgetsApp();
    QPushButton button;
    int first = 0, second = 0;
    onAction(button, [&](QAbstractButton&) { ++first; });
    onAction(button, [&](QAbstractButton&) { ++second; });
    button.click();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // Counts the helper objects under the button: a second closure must replace the first helper,
    // not leave an idle one beside it.
    EXPECT_EQ(button.findChildren<QObject*>("pluff-action-trampoline").size(), 1) << "the old one is released";
}

TEST(NativeSearchField, TheTextReachesTheProgramOnlyThroughTheAction) {
    test::widgetsApp();
    NativeSearchField field;
    std::vector<QString> searches;
    // Set before the value is written, so a call caused by that write would be recorded.
    field.setAction([&](const QString& text) { searches.push_back(text); });
    field.setValue(QStringLiteral("sky"));
    EXPECT_TRUE(searches.empty()) << "writing the value sends nothing";
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, "e");
    QTest::keyClick(&field, Qt::Key_Return);
    // The letter is added to the end of \"sky\"; typing it and pressing Return each send the full
    // text.
    EXPECT_EQ(searches, (std::vector<QString>{"skye", "skye"}));
    EXPECT_TRUE(field.isClearButtonEnabled());
}

} // namespace
} // namespace pluff
