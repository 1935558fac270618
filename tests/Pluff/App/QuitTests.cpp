// The window program quit while it works, as main() ends it: the Quit command ends the event
// loop, then the background work ends. Quitting ends the program, so this is an executable of its
// own with one test.

#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/MenuBar.h"
#include "Pluff/App/Widgets/ProgramStart.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Base/Folders.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/App/ProgramEnd.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace pluff {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

// regression: Ctrl+Q with part of an export written logged a reasonless "Couldn't export NAME"
// for every output left (the session folder went from under the running work), and the session
// folder that the stopped work made again stayed behind.
TEST(Quit, DuringAnExportLogsOneLineOfWhatWasWrittenAndLeavesNoSessionFolder) {
    test::widgetsApp();
    test::LogCapture log;
    test::ScratchDir dir;
    std::unique_ptr<AppDelegate> delegate = startProgram(ProgramStart{});
    MainWindow* window = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        const auto windows = delegate->scenes().mainWindows();
        window = windows.empty() ? nullptr : windows.front();
        return window && window->isVisible();
    }));

    // Photographs that take a while to encode as AVIF, more than the processors take at once, to
    // a folder of their own; no sizes are estimated, so the export starts at once.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    ProcessParams settings;
    settings.compression.format = CompressionFormat::avif;
    settings.exportParams.saveToOriginalFolder = false;
    settings.exportParams.exportFolderBookmark = makeBookmark(out);
    ASSERT_TRUE(storeSettings(UserDefaults::shared(), settings));
    UserDefaults::shared().setValue(QStringLiteral("autoEstimateCompressedSizeKey"), false);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> level(0, 255);
    const Image noise = test::makeImage(1200, 900, [&](std::int64_t, std::int64_t) {
        const auto grey = std::uint8_t(level(random));
        return test::Rgba{grey, std::uint8_t(255 - grey), std::uint8_t(level(random)), 255};
    });
    const auto jpeg = jpegData(noise, 0.9, false, {});
    ASSERT_TRUE(jpeg);
    const int count = std::max(12, 4 * QThread::idealThreadCount());
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const fs::path photo = dir / "in" / ("photo-" + std::to_string(i) + ".jpg");
        test::writeFile(photo, std::string(jpeg->begin(), jpeg->end()));
        paths << QString::fromStdString(photo.string());
    }
    delegate->handOver(paths, {});
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return Model::shared().items().size() == std::size_t(count) && !Model::shared().importFlushScheduled(); },
        std::chrono::seconds(60)));
    const fs::path session = Folders::tempDir();
    ASSERT_TRUE(fs::exists(session / std::string(Folders::lockFileName)));

    QPushButton* button = window->exportBar()->saveButton();
    ASSERT_TRUE(test::runEventsUntil([&] { return button->isEnabled(); }));
    button->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return !filesIn(out).empty(); }, std::chrono::seconds(60)));

    // Ctrl+Q, then what main() does once the event loop has ended.
    auto* menus = qobject_cast<MenuBar*>(window->menuBar());
    ASSERT_TRUE(menus);
    QTimer::singleShot(0, menus, [menus] { menus->action(MenuCommand::quit)->trigger(); });
    QApplication::exec();
    finishBackgroundWork();
    log.stop();

    const std::string text = log.text();
    EXPECT_EQ(text.find("Couldn't export"), std::string::npos) << text;
    const std::regex stopped("The export to “" + out.string() + "” was stopped at quit: ([0-9]+) of ([0-9]+) images written\\.");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, stopped)) << text;
    EXPECT_EQ(std::stoi(found[1]), int(filesIn(out).size())) << "the files in the folder";
    EXPECT_LT(std::stoi(found[1]), count);
    EXPECT_EQ(std::stoi(found[2]), count);
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), stopped), std::sregex_iterator()), 1) << text;
    EXPECT_FALSE(fs::exists(session)) << "the session folder goes with its lock";
    for (const auto& file : filesIn(out)) EXPECT_EQ(file.extension(), ".avif") << "only whole outputs: " << file;

    test::endProgram(delegate);
}

} // namespace
} // namespace pluff
