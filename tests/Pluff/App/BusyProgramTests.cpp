// The window program at work on large batches, started as main() starts it, each test run alone
// (nothing else runs beside it): how it answers is measured while it works.

#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/ProgramStart.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Model/Model.h"
#include "PluffCore/Encoding/ImageEncoders.h"
#include "PluffCore/Image/Vips.h"

#include "tests/Pluff/App/ProgramEnd.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<AppDelegate>& runningProgram() {
    static std::unique_ptr<AppDelegate> delegate;
    return delegate;
}

class ProgramEnd : public ::testing::Environment {
public:
    void TearDown() override { test::endProgram(runningProgram()); }
};
[[maybe_unused]] const auto* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

AppDelegate& program() {
    if (!runningProgram()) {
        test::widgetsApp();
        runningProgram() = startProgram(ProgramStart{});
    }
    return *runningProgram();
}

MainWindow* shownMainWindow() {
    MainWindow* window = nullptr;
    test::runEventsUntil([&] {
        const auto windows = program().scenes().mainWindows();
        window = windows.empty() ? nullptr : windows.front();
        return window && window->isVisible();
    });
    return window;
}

// regression: the list's thumbnails ran on Qt's own thread pool, where the paint engine splits a
// large fill into pieces and waits for them: after a drop of a few hundred photos the window
// neither drew nor answered for seconds, the longer the larger the batch.
TEST(BusyProgram, TheWindowAnswersAllThroughALargeImport) {
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    // Photos whose thumbnails take a quarter of a second each, enough of them to keep every
    // processor busy with thumbnails for a second or two.
    const auto png = pngData(Image(vips::VImage::black(4000, 4000, vips::VImage::option()->set("bands", 3))), 9, {});
    ASSERT_TRUE(png);
    const int count = std::max(24, 6 * QThread::idealThreadCount());
    test::ScratchDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(dir / ("large-" + std::to_string(i) + ".png"));
        test::writeFile(files.back(), std::string(png->begin(), png->end()));
    }

    // The event loop's turns, every 10 ms: the longest gap between two is the longest time an
    // event posted to the window waited. The window is asked to draw itself again each turn. What
    // the thread spent waiting for a processor that others had (a loaded machine, other tests)
    // is the machine's, not the window's: it is left out.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QElapsedTimer sinceLast;
    double waitedBefore = 0, longest = 0, longestSeen = 0;
    int answered = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = double(sinceLast.restart()), waited = test::processorWaitMilliseconds();
        longestSeen = std::max(longestSeen, gap);
        longest = std::max(longest, gap - (waited - waitedBefore));
        waitedBefore = waited;
        ++answered;
        window->update();
    });
    QStringList paths;
    for (const auto& file : files) paths << QString::fromStdString(file.string());
    program().handOver(paths, {});
    sinceLast.start();
    waitedBefore = test::processorWaitMilliseconds();
    tick.start();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return Model::shared().items().size() == files.size() && Model::shared().importControllers().empty(); },
        std::chrono::seconds(120)));
    EXPECT_GT(answered, 10);
    EXPECT_LE(longest, 250) << "the window did not answer for " << longest << " ms (" << longestSeen
                            << " ms with the waits for a processor) while " << count << " photos came in";
    // The list shows the photos' thumbnails: black tiles.
    test::saveScreenshot(*window, "large-import");
    const QImage shown = test::picture(*window);
    EXPECT_GT(test::shareNear(shown, test::areaOf(shown, *window, *window->imageList()), Qt::black), 0.3);
}

} // namespace
} // namespace pluff
