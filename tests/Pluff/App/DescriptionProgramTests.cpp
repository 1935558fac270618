// The window program with its description service on a model that answers "harbour-at-dusk":
// started as main() starts it, with the service installed before the window is made. One program
// per process.

#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/ImageList/Widgets/ImageListDelegate.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"

#include "tests/Pluff/App/DescribingProgramSupport.h"
#include "tests/Pluff/Descriptions/FakeImageAIProvider.h"

namespace pluff {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using HarbourModel = test::FakeImageAIProvider;

// The describer's client factory hands out this same model, so a test can hold, count and see
// cancelled the calls that the program makes.
struct Running {
    std::shared_ptr<HarbourModel> model = std::make_shared<HarbourModel>();
    test::DescribingProgram program;
};

Running& running() {
    static Running program;
    return program;
}

class ProgramEnd : public ::testing::Environment {
public:
    void TearDown() override {
        // A test whose ASSERT fails between hold(true) and hold(false) returns with the answer
        // still held; it is let go here before the program ends.
        running().model->hold(false);
        running().program.end();
    }
};
[[maybe_unused]] const auto* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

class DescribingProgram : public ::testing::Test {
protected:
    static AppDelegate& program() {
        // The setup runs only on the first call in the process; later calls return the program
        // already running, so nothing set here can differ from test to test.
        return running().program.start([] {
            LocalImageDescribeService::Setup setup;
            setup.aiSettings.status = [] { return DescribeAvailabilityStatus::available; };
            setup.processingSettings = storedSettingsReader(UserDefaults::shared().settings());
            setup.clientFactory = [model = running().model]() { return model; };
            return setup;
        });
    }

    static MainWindow* window() { return running().program.window(); }

    void SetUp() override {
        // Must come first: window() reads the delegate, which is null until the program has been
        // started.
        program();
        ASSERT_TRUE(test::runEventsUntil([] { return window() && window()->isVisible(); }));
        // The program outlives each test. open() waits until the list's size equals the number of
        // files handed over, so a photo left from the test before would make it 2 against 1 and
        // the wait would fail.
        Model::shared().removeAllItems(false);
        ASSERT_NO_FATAL_FAILURE(test::storeDescribedExportSettings(dir / "out"));
    }

    void open(const fs::path& file) { running().program.open({file}); }

    // Reads the flag the row would be drawn from, not its pixels. The list is refreshed first so
    // that the row is current, and anything but exactly one row counts as not shimmering.
    static bool rowShimmers() {
        ImageListView* list = window()->imageList();
        list->refreshNow();
        if (list->rows().size() != 1) return false;
        return ImageListRowContent::make(list->rows().front(), loadStoredSettings(UserDefaults::shared())).describing;
    }

    test::ScratchDir dir;
};

TEST_F(DescribingProgram, ExportAllNamesTheFileAfterWhatItShows) {
    open(test::writePhoto(dir / "IMG_0042.jpg"));
    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    const fs::path written = dir / "out" / "harbour-at-dusk.jpg";
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(written); }, 30s));
    EXPECT_FALSE(fs::exists(dir / "out" / "IMG_0042.jpg"));
    // Not exactly one: the list's size estimate may ask for the name as well as the export.
    EXPECT_GE(running().model->callCount(), 1);
}

TEST_F(DescribingProgram, AnExportWaitsWhileTheModelHoldsItsAnswerAndItsCancelCancelsTheJob) {
    HarbourModel& model = *running().model;
    model.hold(true);
    // The counts run on through the whole process, so the test compares with their values from
    // before the photo is opened.
    const int callsBefore = model.callCount();
    open(test::writePhoto(dir / "IMG_0043.jpg"));
    // The list's size estimate asks first; stopping it (the activity popover's Stop) leaves the
    // export alone with its own job.
    ASSERT_TRUE(test::runEventsUntil([&] { return model.callCount() == callsBefore + 1; }, 30s));
    const int cancelsBefore = model.cancelCount();
    ImageListSizeEstimator::shared().halt();
    ASSERT_TRUE(test::runEventsUntil([&] { return model.cancelCount() == cancelsBefore + 1; }, 30s));

    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    // Call 1 was the estimate's, call 2 is the export's own.
    ASSERT_TRUE(test::runEventsUntil([&] { return model.callCount() == callsBefore + 2; }, 30s));
    ASSERT_TRUE(test::runEventsUntil(rowShimmers, 10s)) << "the row shimmers while it is described";
    test::saveScreenshot(*window(), "describing-export");
    // Gives a file written too early the time to appear.
    test::runEventsFor(100ms);
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "nothing is written while the answer is held";

    const auto operations = Model::shared().exportController().exportOperations();
    ASSERT_EQ(operations.size(), 1u);
    operations.front()->cancel();
    ASSERT_TRUE(test::runEventsUntil([&] { return model.cancelCount() == cancelsBefore + 2; }, 30s))
        << "the model sees the job cancelled";
    // The answer is let go only after the cancel, to show that it no longer leads to a file.
    model.hold(false);
    test::runEventsFor(200ms);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

} // namespace
} // namespace pluff
