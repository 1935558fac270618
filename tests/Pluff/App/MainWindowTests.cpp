#include "Pluff/App/Widgets/MainWindow.h"

#include "Pluff/App/UserDefaults.h"
#include "Pluff/App/Widgets/PluffState.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/Model.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace pluff {
namespace {

struct Window {
    test::ScratchDir dir;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::NativeFormat);
    std::unique_ptr<Model> model;
    Window() {
        test::widgetsApp();
        Model::Options options;
        options.presetsFile = dir / "presets.json";
        options.settings = settings;
        model = std::make_unique<Model>(std::move(options));
    }
};

TEST(MainWindow, OpensAtItsSizeAndStopsAtItsMinimum) {
    Window w;
    MainWindow window(w.model.get());
    EXPECT_EQ(window.objectName(), "pluff-main-window");
    EXPECT_TRUE(window.windowTitle().isEmpty());
    QSignalSpy appeared(&window, &MainWindow::appeared);
    window.show();
    test::widgetsApp().processEvents();
    EXPECT_EQ(window.size(), QSize(1200, 760));
    EXPECT_EQ(appeared.count(), 1);
    window.hide();
    window.show();
    EXPECT_EQ(appeared.count(), 1) << "appears once";

    window.resize(600, 300);
    test::widgetsApp().processEvents();
    EXPECT_EQ(window.size(), QSize(900, 500));
    EXPECT_NE(window.editHistory(), nullptr);
}

TEST(MainWindow, TheExitPreviewControlShowsOnlyDuringAPreview) {
    Window w;
    MainWindow window(w.model.get());
    auto* control = new QToolButton;
    control->setText("Exit Preview");
    window.setExitPreviewControl(control);
    window.show();
    test::widgetsApp().processEvents();
    EXPECT_FALSE(control->isVisible());
    window.setPackPreviewShowing(true);
    test::widgetsApp().processEvents();
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(control->parentWidget(), window.toolbar());
    window.setPackPreviewShowing(false);
    test::widgetsApp().processEvents();
    EXPECT_FALSE(control->isVisible());
}

TEST(MainWindow, ScreenshotsLightAndDark) {
    Window w;
    UserDefaults defaults(w.settings);
    PluffState state(defaults, nullptr);
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        storeInterfaceTheme(defaults, theme);
        MainWindow window(w.model.get());
        auto* control = new QToolButton;
        control->setText("Exit Preview");
        window.setExitPreviewControl(control);
        window.setPackPreviewShowing(true);
        window.show();
        test::saveScreenshot(window, "main-window-" + std::string(rawValue(theme)));
    }
    QApplication::setPalette(QPalette());
}

} // namespace
} // namespace pluff
