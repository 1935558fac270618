/*
 * Checks how the stored interface theme and the desktop's preferences together decide the
 * application palette, the editor theme and reduced motion. PluffState takes the choice from the
 * settings and turns to an AppearancePortal only when the choice is automatic. A fake settings
 * portal on a private bus plays the desktop, so its changes arrive asynchronously and the tests
 * run the event loop until they show. The palette belongs to the whole application, so the fixture
 * resets it before and after each test.
 */
#include "Pluff/Interface/Widgets/PluffState.h"

#include "Pluff/Interface/AppearancePortal.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "tests/Support/FakeDesktopPortal.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pluff {
namespace {

// Judges by the lightness of the window colour and not by a particular palette, so it works for
// the platform's palette as well as ours.
bool darkWindow() { return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5; }

// A state of its own over scratch settings; the application palette is put back afterwards.
class Appearance : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        // An empty palette gives the platform's back. It has to be reset before the copy is taken,
        // as automatic is later compared with that copy.
        QApplication::setPalette(QPalette());
        platform = QApplication::palette();
    }
    void TearDown() override { QApplication::setPalette(QPalette()); }

    test::ScratchDir dir;
    UserDefaults defaults{
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat)};
    QPalette platform;
};

TEST_F(Appearance, DarkAndLightSetOurPalettesAndAutomaticGivesThePlatformsBack) {
    ASSERT_FALSE(darkWindow()) << "the offscreen platform's palette is light";
    // Without a portal there is no desktop preference, so automatic means the platform palette as
    // it is.
    PluffState state(defaults, nullptr);
    EXPECT_EQ(&state.theme(), &PluffTheme::dark()) << "dark until the theme is first applied";
    state.applyInterfaceTheme();
    EXPECT_EQ(&state.theme(), &PluffTheme::light());

    // Made after the first application, so the step from the initial dark theme to light is not
    // counted.
    QSignalSpy themeChanges(&state, &PluffState::themeChanged);
    storeInterfaceTheme(defaults, InterfaceTheme::dark); // applied through the change signal
    EXPECT_TRUE(darkWindow());
    EXPECT_EQ(QApplication::palette(), PluffState::darkPalette());
    EXPECT_EQ(&state.theme(), &PluffTheme::dark());
    EXPECT_TRUE(state.isDark());
    EXPECT_EQ(themeChanges.count(), 1);

    storeInterfaceTheme(defaults, InterfaceTheme::light);
    EXPECT_EQ(QApplication::palette(), PluffState::lightPalette());
    EXPECT_EQ(&state.theme(), &PluffTheme::light());
    EXPECT_EQ(themeChanges.count(), 2);

    // The palette changes here, from our light one to the platform's, but the theme stays light.
    // The signal reports the theme only, so the count stays at 2.
    storeInterfaceTheme(defaults, InterfaceTheme::automatic);
    EXPECT_EQ(QApplication::palette(), platform);
    EXPECT_EQ(&state.theme(), &PluffTheme::light());
    EXPECT_EQ(themeChanges.count(), 2) << "light to the light platform: the same theme";
    EXPECT_EQ(state.themes()[0], &PluffTheme::light());
    EXPECT_EQ(state.themes()[1], &PluffTheme::dark());
}

TEST_F(Appearance, ApplyingTwiceChangesAndSignalsNothing) {
    defaults.setValue(interfaceThemeKey, "dark");
    PluffState state(defaults, nullptr);
    state.applyInterfaceTheme();
    QSignalSpy themeChanges(&state, &PluffState::themeChanged);
    int paletteChanges = 0;
    // Counts palette changes across the application. Returning false lets each event go on to its
    // receiver.
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::ApplicationPaletteChange) ++*count;
            return false;
        }
    } counter;
    // The pointer has no value of its own, so it must be set before the filter is installed.
    counter.count = &paletteChanges;
    qApp->installEventFilter(&counter);
    state.applyInterfaceTheme();
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(themeChanges.count(), 0);
    EXPECT_EQ(paletteChanges, 0);
}

TEST_F(Appearance, AnotherCapitalisationCountsAsAutomatic) {
    // The stored word is matched with its case, so \"Dark\" is not the dark theme and falls back
    // to automatic.
    defaults.setValue(interfaceThemeKey, "Dark");
    PluffState state(defaults, nullptr);
    state.applyInterfaceTheme();
    EXPECT_EQ(state.interfaceTheme(), InterfaceTheme::automatic);
    EXPECT_EQ(QApplication::palette(), platform);
    EXPECT_FALSE(state.isDark());
}

TEST_F(Appearance, WithoutABusTheDesktopAsksForNothing) {
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "no-bus");
    AppearancePortal portal(none);
    // Without a connection no read is started, so nobody waits for an answer that cannot come.
    EXPECT_EQ(portal.pendingReads(), 0);
    PluffState state(defaults, &portal);
    state.applyInterfaceTheme();
    EXPECT_EQ(QApplication::palette(), platform);
    EXPECT_FALSE(state.reduceMotion());
    // Qt keeps connections by name for the whole process; this gives the name back.
    QDBusConnection::disconnectFromBus("no-bus");
}

// The desktop's preferences from a fake settings portal on a bus of the test's own.
class Portal : public Appearance, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Comes first, because it creates the application and resets the palette.
        Appearance::SetUp();
        // Ends SetUp at once and leaves the portal pointer empty. TearDown still runs, and
        // resetting an empty pointer does nothing.
        if (!bus.isRunning()) GTEST_SKIP() << "dbus-daemon could not be started";
        portal = std::make_unique<test::FakeSettingsPortal>(bus.connection("portal"), GetParam());
        ASSERT_TRUE(portal->isRegistered());
    }
    void TearDown() override {
        portal.reset();
        Appearance::TearDown();
    }

    // Declared before the portal, which uses one of its connections, so it is destroyed after it.
    test::PrivateBus bus;
    std::unique_ptr<test::FakeSettingsPortal> portal;
};

TEST_P(Portal, AutomaticFollowsTheColourSchemeWithoutRestart) {
    // Set before the reader exists, so the reader learns it from its first read and not from a
    // change.
    portal->set("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(1u), false);
    AppearancePortal reader(bus.connection("reader"));
    // The answers come over the bus; until the pending reads reach zero the scheme is not yet
    // known.
    ASSERT_TRUE(test::runEventsUntil([&] { return reader.pendingReads() == 0; }));
    EXPECT_EQ(reader.colorScheme(), ColorSchemePreference::dark);

    PluffState state(defaults, &reader);
    state.applyInterfaceTheme();
    EXPECT_TRUE(darkWindow()) << "the light platform palette gives way to ours when dark is asked for";
    EXPECT_EQ(&state.theme(), &PluffTheme::dark());

    QSignalSpy themeChanges(&state, &PluffState::themeChanged);
    // In this test 1 stands for dark, 2 for light and 0 for no preference. Light brings back the
    // platform palette, not our own light one, because the stored choice is still automatic.
    portal->set("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(2u));
    ASSERT_TRUE(test::runEventsUntil([&] { return themeChanges.count() == 1; }));
    EXPECT_EQ(QApplication::palette(), platform);
    EXPECT_EQ(&state.theme(), &PluffTheme::light());

    portal->set("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(1u));
    ASSERT_TRUE(test::runEventsUntil([&] { return themeChanges.count() == 2; }));
    EXPECT_TRUE(darkWindow());

    // A stored choice wins over the desktop.
    storeInterfaceTheme(defaults, InterfaceTheme::light);
    EXPECT_EQ(QApplication::palette(), PluffState::lightPalette());
    portal->set("org.freedesktop.appearance", "color-scheme", QVariant::fromValue(0u));
    test::runEventsUntil([&] { return reader.colorScheme() == ColorSchemePreference::none; });
    EXPECT_EQ(QApplication::palette(), PluffState::lightPalette());
}

TEST_P(Portal, AnimationsSwitchedOffReduceMotion) {
    portal->set("org.gnome.desktop.interface", "enable-animations", false, false);
    AppearancePortal reader(bus.connection("reader"));
    // Made while the reads are still pending, so the desktop's answer reaches it as a change and
    // is counted once.
    PluffState state(defaults, &reader);
    QSignalSpy changes(&state, &PluffState::reduceMotionChanged);
    ASSERT_TRUE(test::runEventsUntil([&] { return reader.pendingReads() == 0; }));
    EXPECT_TRUE(state.reduceMotion());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(reader.colorScheme(), ColorSchemePreference::none) << "a setting the portal lacks";

    // Animations on means motion is not reduced, so the two values are opposites. The next write,
    // the text \"false\", counts as absent and so leaves motion unreduced, which is why it adds no
    // change.
    portal->set("org.gnome.desktop.interface", "enable-animations", true);
    ASSERT_TRUE(test::runEventsUntil([&] { return changes.count() == 2; }));
    EXPECT_FALSE(state.reduceMotion());
    // A value of another type counts as absent; other keys change nothing.
    portal->set("org.gnome.desktop.interface", "enable-animations", QStringLiteral("false"));
    portal->set("org.gnome.desktop.interface", "gtk-theme", QStringLiteral("Adwaita-dark"));
    // A real change sent after them arrives after them: by then they have been read and ignored.
    portal->set("org.gnome.desktop.interface", "enable-animations", false);
    // Waits for at least three, so that a surplus signal also ends the wait and is then caught by
    // the exact count below.
    ASSERT_TRUE(test::runEventsUntil([&] { return changes.count() >= 3; }));
    EXPECT_EQ(changes.count(), 3) << "the two others changed nothing";
    EXPECT_TRUE(state.reduceMotion());
}

// Runs each portal test twice, once for either form in which the fake portal wraps its values. The
// closure gives the runs readable names.
INSTANTIATE_TEST_SUITE_P(PluffState, Portal, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "nested_variant" : "plain_variant"; });

} // namespace
} // namespace pluff
