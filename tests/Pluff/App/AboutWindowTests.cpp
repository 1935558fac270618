/*
 * Checks the About window through its controller, from opening and closing to each button and the
 * way it is drawn. The fixture hands the controller its outside effects as callbacks, so opened
 * links, update checks and acknowledgements are only recorded, and a manual clock stands in for
 * real time. Each test builds its options, shows the window and then clicks or types as a user
 * would. Palette, clipboard and active window belong to the whole application, so tests that
 * depend on them set them first.
 */
#include "Pluff/App/Widgets/AboutWindow.h"

#include "Pluff/Interface/Widgets/EscapeClosableWindow.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/ManualTimers.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace pluff {
namespace {

class About : public ::testing::Test {
protected:
    // The palette is shared by the whole process, so it is set to a known one here and put back in
    // `TearDown`, even after a test that switched to the dark one.
    void SetUp() override {
        test::widgetsApp();
        QApplication::setPalette(PluffState::lightPalette());
    }
    void TearDown() override { QApplication::setPalette(QPalette()); }

    // The callbacks and pointers refer to the fixture's own members, so a controller made from
    // these options must not outlive the test.
    AboutOptions options() {
        AboutOptions made;
        made.defaults = &defaults;
        made.version = QStringLiteral("4.0");
        made.build = QStringLiteral("1234");
        made.copyright = QStringLiteral("Copyright © 2026 Orvane Software");
        made.openURL = [this](const QUrl& url) { opened.push_back(url); };
        made.showAcknowledgements = [this] { ++acknowledgementsShown; };
        made.checkForUpdates = [this] { ++updateChecks; };
        // Asked for through a callback, so a test can change `modifiers` after the window is shown
        // and the next click sees the new value.
        made.keyboardModifiers = [this] { return modifiers; };
        made.timers = &timers;
        return made;
    }

    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
    test::ManualTimers timers;
    std::vector<QUrl> opened;
    int acknowledgementsShown = 0;
    int updateChecks = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Works with the frame, title bar included, and rounds only at the end. On a screen 1921 wide, a
// frame of 300 gives 960.5 - 150 = 810.5, which rounds to 811, where whole-number division would
// give 810.
QPoint centredOrigin(const QWidget& window) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {int(std::round(area.x() + area.width() / 2.0 - window.frameGeometry().width() / 2.0)),
            int(std::round(area.y() + area.height() / 2.0 - window.frameGeometry().height() / 2.0))};
}

// Looks through all the application's top-level windows and not just the controller's own, so a
// second window left over from an earlier `show()` would be counted.
int visibleAboutWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<EscapeClosableWindow*>(widget) && widget->isVisible()) ++count;
    return count;
}

TEST_F(About, AskedTwiceKeepsOneWindowAndCentresItAgain) {
    AboutController controller(options());
    controller.show();
    QPointer<EscapeClosableWindow> window = controller.window();
    ASSERT_TRUE(window);
    test::widgetsApp().processEvents();
    EXPECT_EQ(window->width(), AboutView::width);
    EXPECT_EQ(window->pos(), centredOrigin(*window));
    // Moved off centre first, as otherwise a second `show()` that did nothing would pass the
    // position check.
    window->move(window->pos() + QPoint(140, 90));
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->pos(), centredOrigin(*window));
    EXPECT_EQ(visibleAboutWindows(), 1);
    window->close();
    // Closing may leave work to the event loop, so events run before the checks. The `QPointer`
    // turns null only when the window is really destroyed, not when it is merely hidden.
    test::widgetsApp().processEvents();
    EXPECT_FALSE(controller.window());
    EXPECT_FALSE(window) << "a closed window is dropped";
    controller.show();
    EXPECT_TRUE(controller.window());
    // The reopened window has a new view, which starts without any "Copied" state.
    EXPECT_FALSE(controller.view()->versionButton()->isCopied());
}

TEST_F(About, EscapeAndCtrlWCloseButOtherModifiersDoNot) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {{"escape", Qt::Key_Escape, Qt::NoModifier, true},
                          {"ctrl_w", Qt::Key_W, Qt::ControlModifier, true},
                          {"ctrl_shift_w", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
                          {"ctrl_alt_w", Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, false},
                          {"plain_w", Qt::Key_W, Qt::NoModifier, false}};
    for (const Case& c : cases) {
        AboutController controller(options());
        controller.show();
        QPointer<EscapeClosableWindow> window = controller.window();
        QTest::keyClick(window, c.key, c.modifiers);
        test::widgetsApp().processEvents();
        EXPECT_EQ(controller.window() == nullptr, c.closes) << c.name;
        // The cases that must not close leave their window open. It is deleted here so that it
        // doesn't stay around for the next case, and the `QPointer` is null if it has already
        // gone.
        if (window) delete window;
    }
}

TEST_F(About, VersionClickCopiesAndEachClickStartsItsOwnReset) {
    AboutController controller(options());
    controller.show();
    VersionButton* version = controller.view()->versionButton();
    EXPECT_EQ(version->versionLine(), "Version 4.0 (1234)");
    // Puts other text on the clipboard, so that a version copied by an earlier test can't pass for
    // this one.
    QGuiApplication::clipboard()->setText("something else");
    version->click();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "Pluff 4.0 (1234)");
    EXPECT_FALSE(data->hasHtml());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_TRUE(version->isCopied());
    EXPECT_EQ(version->accessibleName(), "Copied");

    // The first click is at 0 ms and the second at 1000 ms. At 1499 ms the button still says
    // "Copied", and at 1500 ms the first click's reset turns it back, as the second click doesn't
    // put that off. The second reset falls due at 2500 ms. The last step goes on to 3000 ms and
    // shows that it changes nothing.
    timers.advance(std::chrono::milliseconds(1000));
    version->click();
    EXPECT_TRUE(version->isCopied());
    timers.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(version->isCopied());
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(version->isCopied()) << "back 1.5 s after the first click";
    EXPECT_EQ(version->accessibleName(), "Version 4.0 (1234)");
    timers.advance(std::chrono::milliseconds(1500));
    EXPECT_FALSE(version->isCopied());
}

TEST_F(About, UnknownVersionCopiesQuestionMarks) {
    AboutOptions made = options();
    made.version = made.build = QStringLiteral("?");
    AboutController controller(made);
    controller.show();
    controller.view()->versionButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Pluff ? (?)");
}

TEST_F(About, LogoOpensTheWebsiteOrWithAltTheInternalOptions) {
    AboutController controller(options());
    controller.show();
    // Stored only after the window is shown, so the button has to look the address up when it is
    // clicked.
    defaults.setValue(websiteURLKey, "https://example.org/pluff");
    controller.view()->logoButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/pluff")});

    // With Alt held: the dialog, whose checkbox is stored when it ends, and no website.
    modifiers = Qt::AltModifier;
    // The first pass ticks or unticks the box and expects the opposite of the stored value. The
    // second leaves the box alone and expects the value to stay, which fails if the dialog doesn't
    // open with the stored state.
    for (bool toggle : {true, false}) {
        const bool before = defaults.truthValue(debugMenuEnabledKey.name).value_or(false);
        // Set up before the click, since the click may not return until the dialog has ended. The
        // timer then fires inside the dialog's own event loop and answers it.
        QTimer::singleShot(0, [toggle] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) {
                    EXPECT_EQ(alert->text(), "Internal Pluff Options");
                    if (toggle) alert->checkBox()->click();
                    alert->buttons().first()->click();
                }
        });
        controller.view()->logoButton()->click();
        for (int i = 0; i < 5; ++i) test::widgetsApp().processEvents();
        ASSERT_TRUE(defaults.contains(debugMenuEnabledKey.name));
        EXPECT_EQ(*defaults.truthValue(debugMenuEnabledKey.name), toggle ? !before : before);
    }
    // Still the one address from the plain click, so neither click with Alt opened the website.
    EXPECT_EQ(opened.size(), 1u);
}

// regression: most desktops take Alt+click to move windows, so the options never opened; Ctrl+Alt+
// click and Alt+D in the window open them as well.
TEST_F(About, CtrlAltClickAndAltDOpenTheInternalOptionsToo) {
    AboutController controller(options());
    controller.show();
    QWidget* window = controller.view()->window();
    window->activateWindow();
    QApplication::setActiveWindow(window); // shortcuts reach the active window only
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == window; }));
    int shown = 0;
    // Each call arranges for one dialog to be answered, so it is needed before every opening.
    // `shown` rises only if the dialog was really visible, which keeps a shortcut that does
    // nothing from passing.
    const auto answerOnce = [&shown] {
        QTimer::singleShot(0, [&shown] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* alert = qobject_cast<QMessageBox*>(widget); alert && alert->isVisible()) {
                    EXPECT_EQ(alert->text(), "Internal Pluff Options");
                    ++shown;
                    alert->buttons().first()->click();
                }
        });
    };
    modifiers = Qt::ControlModifier | Qt::AltModifier;
    answerOnce();
    controller.view()->logoButton()->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return shown == 1; }));
    // Cleared so that the shortcut has to work from the key event alone, without help from the
    // modifiers that the click looks up.
    modifiers = Qt::NoModifier;
    window->activateWindow(); // the options' dialog had it
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == window; }));
    answerOnce();
    QTest::keyClick(window, Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(test::runEventsUntil([&] { return shown == 2; }));
    EXPECT_TRUE(opened.empty()) << "no website";
}

TEST_F(About, ButtonsAndAWebsiteThatIsNoWebPage) {
    AboutController controller(options());
    controller.show();
    AboutButtons* buttons = controller.view()->buttons();
    buttons->acknowledgements()->click();
    buttons->checkForUpdates()->click();
    EXPECT_EQ(acknowledgementsShown, 1);
    EXPECT_EQ(updateChecks, 1);
    // The website button may open web pages only. A stored link with another scheme, or an empty
    // one, opens nothing at all, and no other address is used in its place.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org", ""}) {
        defaults.setValue(websiteURLKey, link);
        buttons->website()->click();
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(About, EmptyCopyrightGivesTheFallbackLine) {
    // A line of nothing but spaces counts as empty too.
    for (const char* copyright : {"", "   "}) {
        AboutOptions made = options();
        made.copyright = QString::fromUtf8(copyright);
        AboutController controller(made);
        controller.show();
        EXPECT_EQ(controller.view()->copyrightLabel()->text(), AboutView::fallbackCopyright());
    }
}

TEST_F(About, ButtonsTakeOneRowWhenItFitsElseAColumn) {
    AboutButtons buttons;
    buttons.show();
    // The width the row asks for is the exact limit: at that width it still fits, and one pixel
    // less breaks it.
    const int row = buttons.sizeHint().width();
    buttons.resize(row, buttons.heightForWidth(row));
    EXPECT_TRUE(buttons.isRow());
    EXPECT_EQ(buttons.checkForUpdates()->y(), buttons.acknowledgements()->y());
    buttons.resize(row - 1, buttons.heightForWidth(row - 1));
    EXPECT_FALSE(buttons.isRow());
    EXPECT_GT(buttons.heightForWidth(row - 1), buttons.heightForWidth(row));
    // The narrow form isn't one button per line. The first two stay side by side and only the
    // update button moves below them, which is why the height grows.
    EXPECT_EQ(buttons.website()->y(), buttons.acknowledgements()->y());
    EXPECT_GT(buttons.checkForUpdates()->y(), buttons.acknowledgements()->geometry().bottom());
    EXPECT_GT(buttons.website()->x(), buttons.acknowledgements()->geometry().right());
}

// Only the order of the two strengths is fixed here, not their values.
TEST_F(About, GlowIsStrongerInTheDark) { EXPECT_GT(AboutView::glowOpacity(true), AboutView::glowOpacity(false)); }

TEST_F(About, ScreenshotsLightAndDark) {
    for (const auto& [name, palette] : {std::pair{"light", PluffState::lightPalette()}, std::pair{"dark", PluffState::darkPalette()}}) {
        // Set before the window is built, so that it is created in the palette under test.
        QApplication::setPalette(palette);
        AboutController controller(options());
        controller.show();
        test::saveScreenshot(*controller.window(), std::string("about-") + name);
        // Drawn in the palette asked for, with the copyright and the buttons' titles showing on it.
        QWidget& window = *controller.window();
        const QImage shown = test::picture(window);
        EXPECT_EQ(test::drawnDark(shown, QRect(4, 4, 8, 8)), std::string(name) == "dark") << test::greyAt(shown, QRect(4, 4, 8, 8));
        EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *controller.view()->copyrightLabel())), 40)
            << "the copyright shows, in its faint grey";
        for (QPushButton* button : {controller.view()->buttons()->acknowledgements(), controller.view()->buttons()->website(),
                                    controller.view()->buttons()->checkForUpdates()})
            EXPECT_GT(test::greySpread(shown, test::areaOf(shown, window, *button)), 80) << button->text().toStdString();
    }
}

} // namespace
} // namespace pluff
