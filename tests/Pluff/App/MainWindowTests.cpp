#include "Pluff/App/MainWindow.h"

#include "tests/Pluff/App/QtTestApp.h"
#include "tests/Support/TestSupport.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(MainWindow, OpensEmptyAndQuitsCleanly) {
    QApplication& app = pluff::test::qtApp();
    pluff::MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pluff"));
    EXPECT_EQ(window.objectName(), QStringLiteral("pluff-main-window"));
    window.show();
    app.processEvents();
    EXPECT_EQ(window.size(), QSize(1200, 760));

    QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    auto path = pluff::test::outputDir() / "main-window.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path.string())));

    // Closing the last window ends the event loop with success.
    QTimer::singleShot(0, &window, &QWidget::close);
    QTimer::singleShot(10000, &app, [&] { app.exit(1); });
    EXPECT_EQ(app.exec(), 0);
}

} // namespace
