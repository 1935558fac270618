#include "Pluff/App/Widgets/AppSettings.h"
#include "Pluff/App/Widgets/AppSettingsGeneral.h"

#include "Pluff/App/InterfacePreferences.h"
#include "Pluff/App/UserDefaults.h"
#include "Pluff/App/Widgets/PluffState.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace pluff {
namespace {

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::widgetsApp();
        QApplication::setPalette(QPalette());
    }
    void TearDown() override {
        AppSettings::setOpener({});
        QApplication::setPalette(QPalette());
    }

    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    UserDefaults defaults{settings};
};

QCheckBox* checkbox(QWidget& pane, const QString& title) {
    for (auto* box : pane.findChildren<QCheckBox*>())
        if (box->text() == title) return box;
    ADD_FAILURE() << "no checkbox " << title.toStdString();
    return nullptr;
}

TEST_F(SettingsWindow, StoredTabChoosesThePaneAndUnknownTextsShowGeneral) {
    const std::pair<const char*, AppSettings::Tab> cases[] = {{nullptr, AppSettings::Tab::general},
                                                              {"variables", AppSettings::Tab::variables},
                                                              {"effects", AppSettings::Tab::effects},
                                                              {"watchedFolders", AppSettings::Tab::watchedFolders},
                                                              {"bogus", AppSettings::Tab::general},
                                                              {"presets", AppSettings::Tab::general}};
    for (const auto& [stored, shown] : cases) {
        if (stored) defaults.setValue(preferencesTabKey, stored);
        AppSettings window(defaults);
        EXPECT_EQ(window.shownTab(), shown) << (stored ? stored : "(none)");
    }
}

TEST_F(SettingsWindow, OpenStoresTheTabAndOpensOrSwitchesTheWindow) {
    QPointer<AppSettings> window;
    int opened = 0;
    AppSettings::setOpener([&]() -> QWidget* {
        ++opened;
        if (!window) window = new AppSettings(UserDefaults::shared());
        window->show();
        return window;
    });
    UserDefaults::shared().remove(preferencesTabKey);
    AppSettings::open(AppSettings::Tab::variables);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->shownTab(), AppSettings::Tab::variables);
    AppSettings::open(AppSettings::Tab::general);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(window->shownTab(), AppSettings::Tab::general);
    AppSettings::setOpener({}); // no window to open: the tab waits for the next opening
    AppSettings::open(AppSettings::Tab::effects);
    EXPECT_EQ(UserDefaults::shared().value(preferencesTabKey).toString(), "effects");
    EXPECT_EQ(window->shownTab(), AppSettings::Tab::effects);
    delete window;
    UserDefaults::shared().remove(preferencesTabKey);
}

TEST_F(SettingsWindow, IsAsTallAsTheSelectedPane) {
    AppSettings window(defaults);
    window.show();
    QApplication::processEvents();
    QWidget* general = window.pane(AppSettings::Tab::general);
    EXPECT_EQ(window.width(), 620);
    EXPECT_EQ(general->height(), general->sizeHint().height()) << "the General pane neither scrolls nor stretches";
    const int generalHeight = window.height();
    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::variables));
    QApplication::processEvents();
    EXPECT_EQ(window.pane(AppSettings::Tab::variables)->height(), 380);
    EXPECT_NE(window.height(), generalHeight);
    EXPECT_EQ(defaults.value(preferencesTabKey).toString(), "variables");
}

TEST_F(SettingsWindow, TabChangeHidesThePanesAndFadesInOnceAfterTheLastChange) {
    AppSettings window(defaults);
    EXPECT_EQ(window.contentOpacity(), 1.0);
    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::general)); // the current tab
    EXPECT_EQ(window.contentOpacity(), 1.0);
    EXPECT_FALSE(window.isFadeInPending());

    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::effects));
    EXPECT_EQ(window.contentOpacity(), 0.0);
    EXPECT_TRUE(window.isFadeInPending());
    window.tabs()->setCurrentIndex(static_cast<int>(AppSettings::Tab::variables));
    EXPECT_EQ(window.contentOpacity(), 0.0);
    EXPECT_TRUE(window.isFadeInPending()) << "one pending fade-in, restarted by the second change";
    QTRY_COMPARE_WITH_TIMEOUT(window.contentOpacity(), 1.0, 5000);
    EXPECT_FALSE(window.isFadeInPending());
}

TEST_F(SettingsWindow, GeneralShowsTheDefaultsWithoutWritingThem) {
    std::vector<bool> handedOver;
    AppSettingsGeneral pane(defaults, [&](bool consent) { handedOver.push_back(consent); });
    EXPECT_EQ(pane.themePopUp()->currentText(), "Automatic");
    const std::pair<const char*, bool> shown[] = {{"Interface sounds", true},
                                                  {"Confetti when images are saved", true},
                                                  {"Replace previous images", true},
                                                  {"Automatically compress images", true},
                                                  {"Show exported images in the file manager", false},
                                                  {"Search full-size photos for small barcodes", false},
                                                  {"Check for Beta Updates", false},
                                                  {"Share usage data", false}};
    for (const auto& [title, on] : shown)
        if (auto* box = checkbox(pane, title)) EXPECT_EQ(box->isChecked(), on) << title;
    EXPECT_TRUE(settings->allKeys().isEmpty());

    checkbox(pane, "Share usage data")->click();
    EXPECT_EQ(defaults.truthValue("shareUsageDataKey"), true);
    checkbox(pane, "Share usage data")->click();
    EXPECT_EQ(defaults.truthValue("shareUsageDataKey"), false);
    EXPECT_EQ(handedOver, (std::vector<bool>{true, false}));

    checkbox(pane, "Confetti when images are saved")->click();
    EXPECT_EQ(defaults.truthValue("confettiEnabledKey"), false);

    bool retainedDates = false;
    for (auto* label : pane.findChildren<QLabel*>())
        retainedDates |= label->text().contains("modification date");
    EXPECT_TRUE(retainedDates) << "the Export row says which dates exports keep";
}

TEST_F(SettingsWindow, ThemePopUpIsFixedWidthAndDarkAppliesAtOnce) {
    PluffState state(defaults, nullptr);
    AppSettingsGeneral pane(defaults, {});
    QComboBox* theme = pane.themePopUp();
    for (int i = 0; i < theme->count(); ++i) {
        theme->setCurrentIndex(i);
        EXPECT_EQ(theme->width(), 180);
    }
    theme->setCurrentIndex(0);
    const int dark = theme->findText("Dark");
    emit theme->activated(dark);
    EXPECT_EQ(storedInterfaceTheme(defaults), InterfaceTheme::dark);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.5);
}

TEST_F(SettingsWindow, ScreenshotsOfEveryTabLightAndDark) {
    for (const auto theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        PluffState state(defaults, nullptr);
        storeInterfaceTheme(defaults, theme);
        for (const auto tab : {AppSettings::Tab::general, AppSettings::Tab::watchedFolders,
                               AppSettings::Tab::variables, AppSettings::Tab::effects}) {
            defaults.setValue(preferencesTabKey, AppSettings::rawValue(tab));
            AppSettings window(defaults);
            window.setContentsMargins(0, 0, 0, 0);
            test::saveScreenshot(window, "settings-" + AppSettings::rawValue(tab).toStdString() + "-" +
                                             std::string(rawValue(theme)));
        }
    }
}

} // namespace
} // namespace pluff
