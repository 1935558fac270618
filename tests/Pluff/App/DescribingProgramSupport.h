#pragma once
// What the tests of the window program with a description service share: the program, started
// once per process as main() starts it with the describer the test sets up, and its end; photos
// to open; and settings that name every export after its description.

#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/ProgramStart.h"
#include "Pluff/Descriptions/LocalImageDescribeService.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/App/ProgramEnd.h"
#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <functional>
#include <memory>

namespace pluff::test {

class DescribingProgram {
public:
    // Starts the program the first time, with the describer `setup` gives (listing the model's
    // items and following its list), installed before the window is made.
    AppDelegate& start(const std::function<LocalImageDescribeService::Setup()>& setup) {
        if (!delegate_) {
            widgetsApp();
            LocalImageDescribeService::Setup made = setup();
            made.items = [] { return Model::shared().items(); };
            made.observeItems = [](std::function<void()> changed) {
                QObject::connect(&Model::shared(), &Model::itemsChanged, std::move(changed));
            };
            describer_ = std::make_unique<LocalImageDescribeService>(std::move(made));
            ImageDescribeService::install(describer_.get());
            delegate_ = startProgram(ProgramStart{});
        }
        return *delegate_;
    }
    LocalImageDescribeService& describer() { return *describer_; }
    MainWindow* window() const {
        const auto windows = delegate_->scenes().mainWindows();
        return windows.empty() ? nullptr : windows.front();
    }
    // Stops the describer and closes every window (the tests' global tear-down).
    void end() {
        if (describer_) describer_->cancel();
        endProgram(delegate_);
        ImageDescribeService::install(nullptr);
        describer_.reset();
    }

    // Hands the files over as the desktop does and waits until all are listed.
    void open(const std::vector<std::filesystem::path>& files) {
        QStringList paths;
        for (const auto& file : files) paths << QString::fromStdString(file.string());
        delegate_->handOver(paths, {});
        ASSERT_TRUE(runEventsUntil([&] {
            return Model::shared().items().size() == files.size() && !Model::shared().importFlushScheduled();
        }));
    }

private:
    std::unique_ptr<LocalImageDescribeService> describer_;
    std::unique_ptr<AppDelegate> delegate_;
};

// A small JPEG photograph; `shade` tells photos apart.
inline std::filesystem::path writePhoto(const std::filesystem::path& path, std::uint8_t shade = 140) {
    const Image image = makeImage(120, 80, [shade](std::int64_t x, std::int64_t y) {
        return Rgba{std::uint8_t(x * 2), std::uint8_t(y * 3), shade, 255};
    });
    const auto bytes = jpegData(image, 0.9, false, {});
    writeFile(path, std::string(bytes->begin(), bytes->end()));
    return path;
}

// Stores settings that export JPEGs into `out`, each named by `rename` (after its description).
inline void storeDescribedExportSettings(const std::filesystem::path& out, const char* rename = "{{describe}}") {
    std::filesystem::create_directories(out);
    ProcessParams settings;
    settings.compression.format = CompressionFormat::jpeg;
    settings.rename.enabled = true;
    settings.rename.setText(rename);
    settings.exportParams.saveToOriginalFolder = false;
    settings.exportParams.exportFolderBookmark = makeBookmark(out);
    ASSERT_TRUE(storeSettings(UserDefaults::shared(), settings));
}

} // namespace pluff::test
