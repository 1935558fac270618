// The window program with its description service on a model that answers "harbour-at-dusk":
// started as main() starts it, with the service installed before the window is made. One program
// per process.

#include "Pluff/App/Widgets/ProgramStart.h"

#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/Descriptions/LocalImageDescribeService.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/ImageList/Widgets/ImageListDelegate.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/Descriptions/FakeImageAIProvider.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <gtest/gtest.h>


namespace pluff {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using HarbourModel = test::FakeImageAIProvider;

struct Running {
    std::shared_ptr<HarbourModel> model = std::make_shared<HarbourModel>();
    std::unique_ptr<LocalImageDescribeService> describer;
    std::unique_ptr<AppDelegate> delegate;
};

Running& running() {
    static Running program;
    return program;
}

class ProgramEnd : public ::testing::Environment {
public:
    void TearDown() override {
        running().model->hold(false);
        if (running().describer) running().describer->cancel();
        running().delegate.reset();
        for (QWidget* window : QApplication::topLevelWidgets()) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* window : QApplication::topLevelWidgets()) delete window;
    }
};
[[maybe_unused]] const auto* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

fs::path photoFixture(const fs::path& path) {
    const Image image = test::makeImage(120, 80, [](std::int64_t x, std::int64_t y) {
        return test::Rgba{std::uint8_t(x * 2), std::uint8_t(y * 3), 140, 255};
    });
    const auto bytes = jpegData(image, 0.9, false, {});
    test::writeFile(path, std::string(bytes->begin(), bytes->end()));
    return path;
}

class DescribingProgram : public ::testing::Test {
protected:
    static AppDelegate& program() {
        Running& r = running();
        if (!r.delegate) {
            test::widgetsApp();
            LocalImageDescribeService::Setup setup;
            setup.aiSettings.status = [] { return DescribeAvailabilityStatus::available; };
            setup.items = [] { return Model::shared().items(); };
            setup.processingSettings = storedSettingsReader(UserDefaults::shared().settings());
            setup.clientFactory = [model = r.model]() { return model; };
            r.describer = std::make_unique<LocalImageDescribeService>(std::move(setup));
            ImageDescribeService::install(r.describer.get());
            r.delegate = startProgram(ProgramStart{});
        }
        return *r.delegate;
    }

    static MainWindow* window() {
        const auto windows = program().scenes().mainWindows();
        return windows.empty() ? nullptr : windows.front();
    }

    void SetUp() override {
        program();
        ASSERT_TRUE(test::runEventsUntil([] { return window() && window()->isVisible(); }));
        Model::shared().removeAllItems(false);
        fs::create_directories(dir / "out");
        ProcessParams settings;
        settings.compression.format = CompressionFormat::jpeg;
        settings.rename.enabled = true;
        settings.rename.setText("{{describe}}");
        settings.exportParams.saveToOriginalFolder = false;
        settings.exportParams.exportFolderBookmark = makeBookmark(dir.path() / "out");
        ASSERT_TRUE(storeSettings(UserDefaults::shared(), settings));
    }

    void open(const fs::path& file) {
        program().handOver({QString::fromStdString(file.string())}, {});
        ASSERT_TRUE(test::runEventsUntil(
            [&] { return Model::shared().items().size() == 1 && !Model::shared().importFlushScheduled(); }));
    }

    static bool rowShimmers() {
        ImageListView* list = window()->imageList();
        list->refreshNow();
        if (list->rows().size() != 1) return false;
        return ImageListRowContent::make(list->rows().front(), loadStoredSettings(UserDefaults::shared())).describing;
    }

    test::ScratchDir dir;
};

TEST_F(DescribingProgram, ExportAllNamesTheFileAfterWhatItShows) {
    open(photoFixture(dir / "IMG_0042.jpg"));
    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    const fs::path written = dir / "out" / "harbour-at-dusk.jpg";
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(written); }, 30s));
    EXPECT_FALSE(fs::exists(dir / "out" / "IMG_0042.jpg"));
    EXPECT_GE(running().model->callCount(), 1);
}

TEST_F(DescribingProgram, AnExportWaitsWhileTheModelHoldsItsAnswerAndItsCancelCancelsTheJob) {
    HarbourModel& model = *running().model;
    model.hold(true);
    const int callsBefore = model.callCount();
    open(photoFixture(dir / "IMG_0043.jpg"));
    // The list's size estimate asks first; stopping it (the activity popover's Stop) leaves the
    // export alone with its own job.
    ASSERT_TRUE(test::runEventsUntil([&] { return model.callCount() == callsBefore + 1; }, 30s));
    const int cancelsBefore = model.cancelCount();
    ImageListSizeEstimator::shared().halt();
    ASSERT_TRUE(test::runEventsUntil([&] { return model.cancelCount() == cancelsBefore + 1; }, 30s));

    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    ASSERT_TRUE(test::runEventsUntil([&] { return model.callCount() == callsBefore + 2; }, 30s));
    ASSERT_TRUE(test::runEventsUntil(rowShimmers, 10s)) << "the row shimmers while it is described";
    test::saveScreenshot(*window(), "describing-export");
    test::runEventsFor(100ms);
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "nothing is written while the answer is held";

    const auto operations = Model::shared().exportController().exportOperations();
    ASSERT_EQ(operations.size(), 1u);
    operations.front()->cancel();
    ASSERT_TRUE(test::runEventsUntil([&] { return model.cancelCount() == cancelsBefore + 2; }, 30s))
        << "the model sees the job cancelled";
    model.hold(false);
    test::runEventsFor(200ms);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

} // namespace
} // namespace pluff
