// The window program as a user meets it: started as main() starts it (the shared model, the
// program's services, its launch sequence), in the test's scratch home, with files handed to it as
// on the command line. One program per process; every test starts from an empty list.

#include "Pluff/App/Widgets/ProgramStart.h"

#include "Pluff/App/Widgets/AboutWindow.h"
#include "Pluff/App/Widgets/AppSettings.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/MenuBar.h"
#include "Pluff/App/Widgets/RemoveAllConfirmation.h"
#include "Pluff/Export/FilePanels.h"
#include "Pluff/ImageList/Widgets/DropOverlay.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Inspector/Widgets/ImageListExportOptions.h"
#include "Pluff/Inspector/Widgets/InfoPopoverButton.h"
#include "Pluff/Inspector/Widgets/WatermarkPreview.h"
#include "Pluff/Inspector/Widgets/SidePanel.h"
#include "Pluff/Inspector/Widgets/MetadataDateFields.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Interface/Widgets/InspectorSection.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Items/EditHistory.h"
#include "Pluff/Model/ReplaceNotice.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Preview/Widgets/PreviewZoom.h"
#include "Pluff/Preview/Widgets/CropEditor.h"
#include "Pluff/Preview/Widgets/HUDViews.h"
#include "Pluff/Preview/Widgets/PreviewCropHUD.h"
#include "Pluff/Preview/Widgets/RedactEditor.h"
#include "Pluff/Preview/RedactEditorState.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/Runtime/InterfacePreferences.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Telemetry/CrashReports.h"
#include "Pluff/Effects/EffectsController.h"
#include "Pluff/Encode/ProcessedImageEncoder.h"
#include "Pluff/Encode/RenderMemory.h"
#include "Pluff/PackEditor/Widgets/EffectInspector.h"
#include "Pluff/PackEditor/Widgets/PackEditor.h"
#include "Pluff/Interface/Widgets/UnsavedWork.h"
#include "Pluff/MessagesAPI/APIKey.h"
#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/MessagesAPI/LookAssistantClient.h"
#include "Pluff/LookAssistant/PackGenerator.h"
#include "Pluff/LookAssistant/Widgets/LookAssistantPanel.h"
#include "Pluff/LookAssistant/Widgets/PackSection.h"
#include "Pluff/Showcase/ShowcaseJSON.h"
#include "Pluff/Showcase/Widgets/ShowcaseWindow.h"
#include "Pluff/App/Widgets/AddImagesButton.h"
#include "Pluff/Model/StockPhotos.h"
#include "Pluff/Model/Widgets/FileDropCatcher.h"
#include "Pluff/Unsplash/UnsplashConfiguration.h"
#include "Pluff/Unsplash/UnsplashDownloads.h"
#include "Pluff/Unsplash/Widgets/SourceCreditLabel.h"
#include "Pluff/Unsplash/Widgets/UnsplashDragOut.h"
#include "Pluff/Unsplash/Widgets/UnsplashWindow.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include "tests/Pluff/App/ProgramEnd.h"
#include "tests/Pluff/Showcase/ShowcaseModelTestSupport.h"
#include "tests/Pluff/Unsplash/UnsplashTestSupport.h"
#include "tests/Support/FakeKeyring.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/PrivateKeyring.h"

#include "tests/Support/ImageFixtures.h"
#include "tests/Support/QtEventLoop.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/TestSupport.h"
#include "tests/Support/WindowTests.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include <unistd.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// A photograph-like JPEG: a gradient with grain, so that quality changes change its size.
fs::path photoFixture(const fs::path& path, int seed, std::int64_t width = 240, std::int64_t height = 160) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    const Image image = test::makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
        auto sample = [&](int base) { return std::uint8_t(std::clamp(base + grain(random), 0, 255)); };
        return test::Rgba{sample(int(x)), sample(int(y + 40)), sample(120 + seed * 20), 255};
    });
    const auto bytes = jpegData(image, 0.95, false, {});
    test::writeFile(path, std::string(bytes->begin(), bytes->end()));
    return path;
}

// `count` photographs of 1600 × 1200 in `folder`, each taking a moment to estimate.
std::vector<fs::path> slowPhotos(const fs::path& folder, int count) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grain(-40, 40);
    const Image photo = test::makeImage(1600, 1200, [&](std::int64_t x, std::int64_t y) {
        auto sample = [&](int base) { return std::uint8_t(std::clamp(base + grain(random), 0, 255)); };
        return test::Rgba{sample(int(x / 8)), sample(int(y / 6)), sample(128), 255};
    });
    const auto jpeg = jpegData(photo, 0.9, false, {});
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
        test::writeFile(files.back(), std::string(jpeg->begin(), jpeg->end()));
    }
    return files;
}

// This process's resident memory in megabytes.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Memory freed as a batch's work frees it: `megabytes` in small blocks, of which every eighth
// stays taken, so that the freed ones lie between taken ones and the heap cannot shrink by itself.
class FreedBetweenTaken {
public:
    explicit FreedBetweenTaken(int megabytes) {
        constexpr std::size_t block = 64 << 10;
        const int count = megabytes * 16;
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < count; ++i) {
            blocks.push_back(std::make_unique<char[]>(block));
            std::memset(blocks.back().get(), 1, block);
        }
        for (int i = 0; i < count; ++i)
            if (i % 8 == 0 || i == count - 1) taken_.push_back(std::move(blocks[i]));
    }

private:
    std::vector<std::unique_ptr<char[]>> taken_;
};

std::unique_ptr<AppDelegate>& runningProgram() {
    static std::unique_ptr<AppDelegate> delegate;
    return delegate;
}

// The program ends after the last test as it ends after its event loop: the delegate goes, then
// its windows.
class ProgramEnd : public ::testing::Environment {
public:
    void TearDown() override {
        test::endProgram(runningProgram());
    }
};
// With PLUFF_TEST_REAL_KEYRING set the whole run uses a keyring daemon on a private session bus,
// started before the program so that the program's keyring is that one.
class RealKeyringRun : public ::testing::Environment {
public:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("PLUFF_TEST_REAL_KEYRING")) return;
        test::widgetsApp();
        keyring = std::make_unique<test::PrivateKeyring>();
    }
    void TearDown() override { keyring.reset(); }
    static const test::PrivateKeyring* running() { return instance && instance->keyring ? instance->keyring.get() : nullptr; }
    static inline RealKeyringRun* instance = nullptr;
    RealKeyringRun() { instance = this; }

private:
    std::unique_ptr<test::PrivateKeyring> keyring;
};
[[maybe_unused]] const auto* const realKeyring = ::testing::AddGlobalTestEnvironment(new RealKeyringRun);
[[maybe_unused]] const auto* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

class Program : public ::testing::Test {
protected:
    static AppDelegate& program() {
        if (!runningProgram()) {
            test::widgetsApp();
            runningProgram() = startProgram(ProgramStart{});
        }
        return *runningProgram();
    }

    void SetUp() override {
        program();
        ASSERT_TRUE(test::runEventsUntil([] { return window() && window()->isVisible(); }));
        Model::shared().removeAllItems(false);
        storeSettings(UserDefaults::shared(), ProcessParams());
    }

    static MainWindow* window() {
        const auto windows = program().scenes().mainWindows();
        return windows.empty() ? nullptr : windows.front();
    }

    // Hands the files over as a launch does and waits until they are listed.
    void open(const std::vector<fs::path>& files) {
        QStringList paths;
        for (const auto& file : files) paths << QString::fromStdString(file.string());
        program().handOver(paths, {});
        ASSERT_TRUE(test::runEventsUntil([&] {
            return Model::shared().items().size() == files.size() && !Model::shared().importFlushScheduled();
        }));
    }

    // Whether every row of the list shows an estimate made for the settings in use.
    static bool listShowsCurrentEstimates() {
        ImageListView* list = window()->imageList();
        list->refreshNow();
        if (list->rows().empty()) return false;
        return std::all_of(list->rows().begin(), list->rows().end(),
                           [](const ImageListRow& row) { return row.estimate && row.estimateIsCurrent; });
    }

    // Stores a change of the settings in use, as the inspector does.
    static void changeSettings(const std::function<void(ProcessParams&)>& change) {
        ProcessParams settings = loadStoredSettings(UserDefaults::shared());
        change(settings);
        ASSERT_TRUE(storeSettings(UserDefaults::shared(), settings));
    }

    // A redaction drawn on the image, registered as the redact editor registers it.
    static void addRedaction(const ItemPtr& item) {
        RedactRegion region;
        region.rect = Rect{10, 10, 40, 20};
        item->setRedactions({region}, 0, window()->editHistory(), "Add Redaction");
    }

    // Chooses the files in the import panel that is open and confirms it.
    static bool chooseInOpenPanel(const std::vector<fs::path>& files) {
        QFileDialog* panel = nullptr;
        if (!test::runEventsUntil([&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) panel = dialog;
                return panel != nullptr;
            }))
            return false;
        QStringList names;
        for (const auto& file : files) names << QStringLiteral("\"%1\"").arg(QString::fromStdString(file.filename().string()));
        panel->setDirectory(QString::fromStdString(files.front().parent_path().string()));
        panel->selectFile(names.join(QLatin1Char(' ')));
        static_cast<QDialog*>(panel)->accept();
        return true;
    }

    // Answers the folder question that is about to block in its own event loop: once a folder
    // panel shows, it chooses `folder` there.
    static void chooseFolderInNextPanel(const fs::path& folder) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (!dialog || !dialog->isVisible() || dialog->fileMode() != QFileDialog::Directory) continue;
                dialog->setDirectory(QString::fromStdString(folder.string()));
                static_cast<QDialog*>(dialog)->accept();
                poll->deleteLater();
                return;
            }
        });
        poll->start(20);
    }

    // Chooses the theme in the settings, as Settings › General does, and waits until the windows
    // wear it.
    static bool chooseTheme(const char* theme) {
        UserDefaults::shared().setValue(QString::fromLatin1(interfaceThemeKey), QString::fromLatin1(theme));
        const bool dark = std::string(theme) == "dark";
        const bool followed = test::runEventsUntil([&] { return PluffState::shared().isDark() == dark; });
        QCoreApplication::sendPostedEvents();
        return followed;
    }

    static QAction* menuAction(const QString& title) {
        for (QAction* action : window()->menuBar()->findChildren<QAction*>())
            if (action->text() == title) return action;
        return nullptr;
    }

    test::ScratchDir dir;
};

// regression: the window the program opens kept the shared estimator and analyses unfed, so sizes
// came only from an explicit command.
TEST_F(Program, TheListEstimatesByItselfAndAgainAfterASettingsChange) {
    open({photoFixture(dir / "a.jpg", 1), photoFixture(dir / "b.jpg", 2), photoFixture(dir / "c.jpg", 3)});
    ASSERT_TRUE(test::runEventsUntil(listShowsCurrentEstimates, std::chrono::seconds(30)));
    const std::uint64_t before = window()->imageList()->rows().front().estimate->bytes;

    ProcessParams settings = loadStoredSettings(UserDefaults::shared());
    settings.compression.format = CompressionFormat::jpeg;
    settings.compression.quality = settings.compression.quality > 0.5 ? 0.2 : 0.9;
    ASSERT_TRUE(storeSettings(UserDefaults::shared(), settings));
    ASSERT_TRUE(test::runEventsUntil(listShowsCurrentEstimates, std::chrono::seconds(30)));
    EXPECT_NE(window()->imageList()->rows().front().estimate->bytes, before);
}

// regression: all through the first estimation after an import the activity said "Pluffing 0 of
// 12" while the tiles filled in with sizes; only after a settings change did it count.
TEST_F(Program, TheActivityCountsTheSizesDoneThroughTheFirstEstimation) {
    // More photographs than the estimates run at once.
    const std::vector<fs::path> files = slowPhotos(dir.path(), 12);
    // As at a first launch: no settings stored.
    UserDefaults::shared().remove(QString::fromLatin1(SettingsText::settingsKey));
    open(files);

    // Every turn of the event loop: what the activity says, and how many rows show a current size.
    int mostCounted = 0, mostCurrentRows = 0;
    std::vector<std::string> mismatches;
    const auto sample = [&] {
        const ActivitySnapshot& shown = window()->exportBar()->snapshot();
        ImageListView* list = window()->imageList();
        list->refreshNow();
        const int current = int(std::count_if(list->rows().begin(), list->rows().end(),
                                               [](const ImageListRow& row) { return row.estimate && row.estimateIsCurrent; }));
        if (shown.pluff) mostCounted = std::max(mostCounted, shown.pluff->completed);
        if (shown.pluff) mostCurrentRows = std::max(mostCurrentRows, current);
        return current == int(files.size());
    };
    ASSERT_TRUE(test::runEventsUntil(sample, std::chrono::seconds(120)));
    EXPECT_GT(mostCurrentRows, 0) << "sizes came in while the activity showed";
    EXPECT_GT(mostCounted, 0) << "the activity counted none of the sizes done";
    EXPECT_LE(mostCounted, mostCurrentRows);
    // Once every size is in, the activity has nothing left to say of them.
    ASSERT_TRUE(test::runEventsUntil([&] { return !window()->exportBar()->snapshot().pluff; }));
}

// regression: an export started while the sizes were still being estimated encoded again every
// image whose estimate was under way, instead of taking that encode.
TEST_F(Program, AnExportWhileTheSizesAreEstimatedEncodesEachImageOnce) {
    const std::vector<fs::path> files = slowPhotos(dir.path(), 12);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    changeSettings([&](ProcessParams& settings) {
        settings.exportParams.saveToOriginalFolder = false;
        settings.exportParams.exportFolderBookmark = makeBookmark(out);
    });
    test::LogCapture log;
    open(files);
    // An estimate's render holds its memory while it encodes.
    ASSERT_TRUE(test::runEventsUntil([] { return RenderMemory::shared().inUse() > 0; }, std::chrono::seconds(30)));
    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    const auto written = [&] {
        return std::count_if(fs::directory_iterator(out), fs::directory_iterator(), [](const auto&) { return true; });
    };
    ASSERT_TRUE(test::runEventsUntil([&] {
        return written() == std::ptrdiff_t(files.size()) && !Model::shared().exportController().busy() &&
               listShowsCurrentEstimates() && RenderMemory::shared().inUse() == 0;
    }, std::chrono::seconds(60)));
    log.stop();
    const std::string text = log.text();
    const std::string encoded = "Encoding: Rendered and encoded 1600×1200 as JPEG";
    std::size_t encodes = 0;
    for (auto at = text.find(encoded); at != std::string::npos; at = text.find(encoded, at + 1)) ++encodes;
    EXPECT_EQ(encodes, files.size()) << "one full-size encode per image for the estimates and the export together";

    // The files are what an encode of each image on its own gives.
    const ProcessParams effective = loadStoredSettings(UserDefaults::shared()).effective();
    for (const ItemPtr& item : Model::shared().items()) {
        const auto alone = ProcessedImageEncoder::encode(
            *item, effective, item->metadataValues(effective, std::nullopt, std::chrono::system_clock::now(), 0, std::nullopt));
        ASSERT_TRUE(alone);
        const std::string file = test::readFile(out / (item->originalName() + ".jpg"));
        EXPECT_TRUE(file == std::string(alone->data.begin(), alone->data.end())) << item->originalName();
    }
}

// regression: after a batch of photos and after Remove All, the memory their work had freed
// stayed with the process (hundreds of megabytes after thousands of photos).
TEST_F(Program, FreedMemoryGoesBackWhenABatchEndsAndAfterRemoveAll) {
    const FreedBetweenTaken beforeTheBatch(160);
    double resident = residentMegabytes();
    open({photoFixture(dir / "a.jpg", 1), photoFixture(dir / "b.jpg", 2)});
    EXPECT_TRUE(test::runEventsUntil([&] { return listShowsCurrentEstimates() && residentMegabytes() < resident - 100; },
                                     std::chrono::seconds(30)))
        << "when the batch's work had ended: " << residentMegabytes() << " MB, " << resident << " MB before";

    const FreedBetweenTaken beforeTheRemoval(160);
    resident = residentMegabytes();
    QAction* removeAll = menuAction(QStringLiteral("Remove All Images"));
    ASSERT_TRUE(removeAll);
    removeAll->trigger();
    QMessageBox* alert = RemoveAllConfirmation::shared().alert();
    ASSERT_TRUE(alert);
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == QStringLiteral("Remove All")) button->click();
    EXPECT_TRUE(Model::shared().items().empty());
    EXPECT_TRUE(test::runEventsUntil([&] { return residentMegabytes() < resident - 100; }, std::chrono::seconds(30)))
        << "after Remove All: " << residentMegabytes() << " MB, " << resident << " MB before";
}

// regression: a destination that took nothing ended like any export; only the activity list, when
// opened, counted the failures, and the reason went to the log alone.
TEST_F(Program, AnExportIntoAReadOnlyFolderSaysWhyOverTheWindow) {
    open({photoFixture(dir / "a.jpg", 1), photoFixture(dir / "b.jpg", 2)});
    const fs::path out = dir / "out";
    fs::create_directories(out);
    test::ReadOnlyFolder readOnly(out);
    if (!readOnly.mounted()) GTEST_SKIP() << "read-only mounts are not allowed here";
    changeSettings([&](ProcessParams& settings) {
        settings.exportParams.saveToOriginalFolder = false;
        settings.exportParams.exportFolderBookmark = makeBookmark(out);
    });
    QPushButton* button = window()->exportBar()->saveButton();
    ASSERT_TRUE(test::runEventsUntil([&] { return button->isEnabled(); }, std::chrono::seconds(30)));
    button->click();

    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        alert = window()->findChild<QMessageBox*>(QStringLiteral("pluff-export-failure"));
        return alert && alert->isVisible();
    }, std::chrono::seconds(30)));
    EXPECT_EQ(alert->text(), QStringLiteral("Finished 0 of 2 \u00B7 2 failed"));
    const QString details = alert->informativeText();
    EXPECT_TRUE(details.contains(QStringLiteral("\u201Ca.jpg\u201D"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("Read-only file system"))) << details.toStdString();
    test::saveScreenshot(*alert, "export-failure-alert");
    alert->accept();
}

// A picture with transparency exported as JPEG: the preview, the size estimate and the file show
// it over white (regression: the file and the preview were black where the picture was clear).
TEST_F(Program, TransparencyShowsOverWhiteInPreviewAndFile) {
    const Image picture = test::makeImage(64, 48, [](std::int64_t x, std::int64_t) {
        return x < 32 ? test::Rgba{0, 0, 0, 0} : test::Rgba{255, 0, 0, 128};
    });
    const auto png = pngData(picture, 1, {});
    const fs::path source = dir / "logo.png";
    test::writeFile(source, std::string(png->begin(), png->end()));
    changeSettings([&](ProcessParams& settings) {
        settings.compression.format = CompressionFormat::jpeg;
        settings.compression.quality = 0.9;
        settings.exportParams.saveToOriginalFolder = false;
        settings.exportParams.exportFolderBookmark = makeBookmark(dir.path() / "out");
    });
    fs::create_directories(dir / "out");
    open({source});

    const PreviewRenderState& preview = window()->preview()->renderState();
    const Uuid id = Model::shared().items().front()->id();
    ASSERT_TRUE(test::runEventsUntil([&] { return preview.rendered() && preview.renderedItemID() == id; },
                                     std::chrono::seconds(30)));
    const QImage shown = preview.rendered()->convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(test::near({std::uint8_t(qRed(shown.pixel(8, 24))), std::uint8_t(qGreen(shown.pixel(8, 24))),
                            std::uint8_t(qBlue(shown.pixel(8, 24))), 255},
                           {255, 255, 255, 255}, 3));
    EXPECT_TRUE(test::near({std::uint8_t(qRed(shown.pixel(56, 24))), std::uint8_t(qGreen(shown.pixel(56, 24))),
                            std::uint8_t(qBlue(shown.pixel(56, 24))), 255},
                           {255, 128, 128, 255}, 4));
    ASSERT_TRUE(test::runEventsUntil(listShowsCurrentEstimates, std::chrono::seconds(30)));

    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    const fs::path written = dir / "out" / "logo.jpg";
    ASSERT_TRUE(test::runEventsUntil([&] { return Model::shared().exportController().recentExports().size() > 0 &&
                                                  fs::exists(written); }, std::chrono::seconds(30)));
    const test::Pixels file(Image::load(written));
    EXPECT_TRUE(test::near(file.at(8, 24), {255, 255, 255, 255}, 3));
    EXPECT_TRUE(test::near(file.at(56, 24), {255, 128, 128, 255}, 4));
    EXPECT_EQ(*preview.renderedBytes(), fs::file_size(written)) << "the preview shows the file's bytes";
}

// regression: an import that replaced the list threw away the images and their hand edits with no
// way back, and Undo went on offering an edit of an image that was gone.
TEST_F(Program, EveryReplacingImportCanBeUndoneAndForgetsNothingItShouldKeep) {
    const fs::path a = photoFixture(dir / "a.jpg", 1), b = photoFixture(dir / "b.jpg", 2);
    const fs::path c = photoFixture(dir / "c.jpg", 3), d = photoFixture(dir / "d.jpg", 4);
    open({a, b});
    Model& model = Model::shared();
    const std::vector<ItemPtr> first = model.items();
    model.select(first[1]);
    addRedaction(first[1]);
    EditHistory& history = *window()->editHistory();
    ASSERT_EQ(history.undoActionName(), "Add Redaction");

    // A second launch with a photo, as `pluff c.jpg` hands it over.
    open({c});
    EXPECT_EQ(history.undoActionName(), "Replace Images");
    EXPECT_EQ(ReplaceNotice::shared().replacedCount(), 2);
    history.undo();
    EXPECT_EQ(model.items(), first);
    EXPECT_EQ(model.item(), first[1]);
    EXPECT_TRUE(model.isSelected(first[1]));
    EXPECT_EQ(history.undoActionName(), "Add Redaction") << "the edit of the image that came back";

    // File › Import Images… with the panel.
    QAction* import = menuAction(QStringLiteral("Import Images…"));
    ASSERT_TRUE(import);
    import->trigger();
    ASSERT_TRUE(chooseInOpenPanel({d}));
    ASSERT_TRUE(test::runEventsUntil([&] { return model.items().size() == 1 && !model.importFlushScheduled(); }));
    EXPECT_EQ(history.undoActionName(), "Replace Images");
    history.undo();
    EXPECT_EQ(model.items(), first);

    // Removed for good: its edits go from the history.
    model.removeItems({first[1]});
    EXPECT_FALSE(history.canUndo()) << history.undoActionName();
}

// regression: after "Replace existing files" over the originals the list and the Before label
// still showed the replaced file's size: the item kept what it had imported.
TEST_F(Program, AnImageWrittenOverItsOriginalIsReadAgainFromTheFile) {
    const fs::path photo = photoFixture(dir / "photo.jpg", 3);
    open({photo, photoFixture(dir / "other.jpg", 4)});
    Model& model = Model::shared();
    const ItemPtr replaced = model.items().front();
    model.select(replaced);
    addRedaction(replaced);
    const std::uint64_t importedSize = fs::file_size(photo);
    FolderAccessStore::shared().recordGrant(makeBookmark(dir.path()), dir.path());
    UserDefaults::shared().setValue(QString::fromLatin1(FilePanels::suppressOverwriteWarningKey.name), true);
    changeSettings([&](ProcessParams& settings) {
        settings.compression.format = CompressionFormat::jpeg;
        settings.compression.quality = 0.1;
        settings.exportParams.saveToOriginalFolder = true;
        settings.exportParams.originalSubfolder.clear();
        settings.exportParams.overwrite = true;
    });
    const std::vector<ItemPtr> exported = model.items();
    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    ASSERT_TRUE(test::runEventsUntil([&] {
        return model.items().size() == 2 && model.items()[0] != exported[0] && model.items()[1] != exported[1];
    }, std::chrono::seconds(30))) << "both images are read again";
    const std::uint64_t written = fs::file_size(photo);
    ASSERT_LT(written, importedSize) << "the original was replaced by a smaller file";
    const ItemPtr fresh = model.items().front();
    EXPECT_EQ(model.items().size(), 2u);
    EXPECT_EQ(model.item(), fresh) << "still the current image";
    EXPECT_TRUE(model.isSelected(fresh));
    EXPECT_EQ(fresh->fileSize(), written);
    EXPECT_TRUE(fresh->redactions().empty()) << "the marks are in the file now";
    EXPECT_FALSE(window()->editHistory()->canUndo()) << "no undo of an edit of the file as it was";
    ImagePreviewPane* preview = window()->preview();
    // The Before label as drawn names the file's size now.
    const QString now = QString::fromStdString(binaryString(std::int64_t(written)));
    ASSERT_NE(now, QString::fromStdString(binaryString(std::int64_t(importedSize))));
    EXPECT_TRUE(test::runEventsUntil([&] {
        preview->update();
        const auto& drawn = preview->drawnBeforeLabel();
        return preview->renderState().originalItemID() == fresh->id() && drawn && !drawn->label.segments.isEmpty() &&
               drawn->label.segments.back() == now;
    }, std::chrono::seconds(30))) << now.toStdString();
    test::saveScreenshot(*window(), "before-label-after-replacing-the-original");
    UserDefaults::shared().remove(QString::fromLatin1(FilePanels::suppressOverwriteWarningKey.name));
}

// regression: Backspace on an inspector section's header removed the current image and its hand
// edits, and nothing could bring them back.
TEST_F(Program, DeleteRemovesImagesOnlyFromTheListOrThePreviewAndUndoBringsThemBack) {
    open({photoFixture(dir / "a.jpg", 1), photoFixture(dir / "b.jpg", 2), photoFixture(dir / "c.jpg", 3)});
    Model& model = Model::shared();
    const std::vector<ItemPtr> listed = model.items();
    model.select(listed[1]);
    addRedaction(listed[1]);
    EditHistory& history = *window()->editHistory();
    QApplication::setActiveWindow(window());
    ASSERT_TRUE(test::runEventsUntil([] { return QApplication::activeWindow() == window(); }));

    // A section header's switch has the focus: the key is the switch's, no image goes.
    ActionHeader* resize = nullptr;
    for (ActionHeader* header : window()->sidePanel()->findChildren<ActionHeader*>())
        if (header->title() == QStringLiteral("Resize")) resize = header;
    ASSERT_TRUE(resize);
    resize->disclosureButton()->setFocus(Qt::MouseFocusReason);
    for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(model.items(), listed);
    EXPECT_EQ(history.undoActionName(), "Add Redaction");

    // From the list, the current image goes, undoably.
    window()->imageList()->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents(); // the menu hears of the current image it has now
    QTest::keyClick(window()->imageList(), Qt::Key_Backspace);
    ASSERT_EQ(model.items().size(), 2u);
    EXPECT_EQ(model.items(), (std::vector<ItemPtr>{listed[0], listed[2]}));
    EXPECT_EQ(history.undoActionName(), "Remove Image");
    auto* menus = qobject_cast<MenuBar*>(window()->menuBar());
    ASSERT_TRUE(menus);
    menus->refresh();
    EXPECT_EQ(menus->action(MenuCommand::undo)->text(), QStringLiteral("Undo Remove Image"));
    EXPECT_TRUE(menus->action(MenuCommand::undo)->isEnabled());
    menus->action(MenuCommand::undo)->trigger();
    EXPECT_EQ(model.items(), listed) << "back in its place";
    EXPECT_EQ(model.item(), listed[1]);
    EXPECT_TRUE(model.isSelected(listed[1]));
    EXPECT_EQ(listed[1]->redactions().size(), 1u) << "with its hand edits";
    EXPECT_EQ(history.undoActionName(), "Add Redaction") << "and their undo";
    EXPECT_EQ(history.redoActionName(), "Remove Image");
    history.redo();
    EXPECT_EQ(model.items().size(), 2u);
    history.undo();

    // Several selected, from the preview once a click gave it the focus.
    model.select(listed[0]);
    model.selectAll();
    QTest::mouseClick(window()->preview(), Qt::LeftButton, {}, window()->preview()->rect().center());
    ASSERT_EQ(QApplication::focusWidget(), window()->preview());
    QTest::keyClick(window()->preview(), Qt::Key_Delete);
    EXPECT_TRUE(model.items().empty());
    EXPECT_EQ(history.undoActionName(), "Remove 3 Images");
    history.undo();
    EXPECT_EQ(model.items(), listed);
    EXPECT_EQ(model.selectedItems().size(), 3u);
}

// regression: Done with a straightened picture left the crop editor's bar up until another image
// was selected.
TEST_F(Program, DoneClosesTheCropBarAfterStraightening) {
    open({photoFixture(dir / "a.jpg", 1)});
    ImagePreviewPane* preview = window()->preview();
    PreviewCropHUD* hud = preview->hud();
    ASSERT_TRUE(test::runEventsUntil([&] { return hud->isVisible() && hud->cropButton()->isVisible(); }));
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "arrow keys and Return" : "the slider and the Done button");
        storeSettings(UserDefaults::shared(), ProcessParams());
        QTest::mouseClick(hud->cropButton(), Qt::LeftButton);
        ASSERT_TRUE(test::runEventsUntil([&] { return hud->mode() == PreviewCropHUD::Mode::crop; }));
        HUDSlider* slider = hud->straightenSlider();
        ASSERT_TRUE(test::runEventsUntil([&] { return slider->isVisible(); }));
        if (byKey) {
            // Straightened with the arrow keys and closed with Return before the angle is committed.
            for (int i = 0; i < 3; ++i) QTest::keyClick(preview->cropEditor(), Qt::Key_Right);
            ASSERT_NE(hud->currentAngle(), 0);
            QTest::keyClick(preview->cropEditor(), Qt::Key_Return);
        } else {
            const QRectF track = slider->trackRect();
            const QPoint middle = track.center().toPoint(), right(int(track.left() + track.width() * 0.8), middle.y());
            QTest::mousePress(slider, Qt::LeftButton, {}, middle);
            QTest::mouseMove(slider, right);
            QTest::mouseRelease(slider, Qt::LeftButton, {}, right);
            ASSERT_TRUE(test::runEventsUntil([&] { return hud->currentAngle() != 0; }));
            QTest::mouseClick(hud->doneButton(), Qt::LeftButton);
        }
        EXPECT_TRUE(test::runEventsUntil([&] { return hud->mode() == PreviewCropHUD::Mode::idle; }));
        EXPECT_FALSE(preview->cropEditor());
        test::runEventsUntil([&] { return hud->cropButton()->isVisible() && !hud->doneButton()->isVisible(); });
        test::saveScreenshot(*window(), byKey ? "crop-done-by-return" : "crop-done");
        EXPECT_TRUE(hud->cropButton()->isVisible());
        EXPECT_TRUE(hud->zoomInButton()->isVisible());
        EXPECT_FALSE(hud->doneButton()->isVisible());
        EXPECT_FALSE(hud->straightenSlider()->isVisible());
        EXPECT_NE(Model::shared().items().front()->straightenAngle(
                      loadStoredSettings(UserDefaults::shared()).effective().rotate), 0);
    }
}

// A drag with the left button held, as a user makes it, from one point of the widget to another.
void dragWithMouse(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(widget, (from + to) / 2);
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

// regression: Ctrl+Z in the crop editor undid the replacement made before it: the image being
// cropped left the list, the one before came back under the still open editor, and the crop stayed.
TEST_F(Program, CtrlZTakesBackTheLatestEditFirstAndClosesAnEditorWhoseImageGoes) {
    Model& model = Model::shared();
    open({photoFixture(dir / "a.jpg", 1)});
    const std::vector<ItemPtr> before = model.items();
    // A second launch replaces the list, as `pluff-cli open` does.
    program().handOver({QString::fromStdString(photoFixture(dir / "b.jpg", 2).string())}, {});
    ASSERT_TRUE(test::runEventsUntil([&] {
        return model.items().size() == 1 && model.items() != before && !model.importFlushScheduled();
    }));
    const ItemPtr photo = model.items().front();
    EditHistory& history = *window()->editHistory();
    ASSERT_EQ(history.undoActionName(), "Replace Images");
    ImagePreviewPane* preview = window()->preview();
    PreviewCropHUD* hud = preview->hud();
    ASSERT_TRUE(test::runEventsUntil([&] { return hud->isVisible() && hud->cropButton()->isVisible(); }));
    const auto undoKey = [&](QWidget* where) { QTest::keyClick(where, Qt::Key_Z, Qt::ControlModifier); };
    const auto angle = [&] { return photo->straightenAngle(loadStoredSettings(UserDefaults::shared()).effective().rotate); };

    // A corner dragged in the crop editor, then undone there.
    QTest::mouseClick(hud->cropButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return preview->cropEditor() && preview->cropEditor()->isVisible(); }));
    CropEditor* editor = preview->cropEditor();
    const QRectF frame = editor->frameRectInWidget();
    dragWithMouse(editor, (frame.topLeft() + QPointF(3, 3)).toPoint(), (frame.topLeft() + QPointF(60, 40)).toPoint());
    ASSERT_TRUE(photo->cropOverride());
    EXPECT_EQ(history.undoActionName(), "Crop");
    undoKey(editor);
    EXPECT_FALSE(photo->cropOverride()) << "the crop is what Ctrl+Z takes back";
    EXPECT_EQ(model.items(), std::vector<ItemPtr>{photo});
    EXPECT_EQ(preview->cropEditor(), editor) << "the editor stays open on its image";
    EXPECT_EQ(history.redoActionName(), "Crop");

    // Straightened with the arrow keys and undone before the angle's delayed commit.
    for (int i = 0; i < 3; ++i) QTest::keyClick(editor, Qt::Key_Right);
    ASSERT_NE(hud->currentAngle(), 0);
    undoKey(editor);
    EXPECT_EQ(angle(), 0);
    EXPECT_EQ(hud->currentAngle(), 0);
    EXPECT_EQ(model.items(), std::vector<ItemPtr>{photo});
    EXPECT_EQ(history.redoActionName(), "Straighten");

    // A mark drawn in the highlighter after another crop: undone newest first.
    dragWithMouse(editor, (frame.bottomRight() - QPointF(3, 3)).toPoint(), (frame.bottomRight() - QPointF(50, 30)).toPoint());
    ASSERT_TRUE(photo->cropOverride());
    QTest::mouseClick(hud->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return !preview->cropEditor() && hud->highlighterButton()->isVisible(); }));
    QTest::mouseClick(hud->highlighterButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return preview->redactEditor() && preview->redactEditor()->isVisible(); }));
    RedactEditor* highlighter = preview->redactEditor();
    const EditorCanvasLayout layout = highlighter->canvasLayout();
    const QPointF middle = layout.origin + QPointF(layout.displayed.width() / 2, layout.displayed.height() / 2);
    dragWithMouse(highlighter, middle.toPoint(), (middle + QPointF(60, 0)).toPoint());
    ASSERT_EQ(photo->redactions().size(), 1u);
    undoKey(highlighter);
    EXPECT_TRUE(photo->redactions().empty());
    EXPECT_TRUE(photo->cropOverride()) << "the crop before the mark stays";
    undoKey(highlighter);
    EXPECT_FALSE(photo->cropOverride());

    // The next step takes the image out of the list: its editor closes first.
    ASSERT_EQ(history.undoActionName(), "Replace Images");
    undoKey(highlighter);
    EXPECT_EQ(model.items(), before);
    EXPECT_FALSE(RedactEditorState::shared().editing());
    EXPECT_FALSE(preview->editorShown());
    EXPECT_TRUE(test::runEventsUntil([&] { return hud->mode() == PreviewCropHUD::Mode::idle; }));
}

// regression: undoing a crop drawn with the Crop section off took back the hand crop alone; the
// section the drawing had switched on stayed on, so every other image was exported cropped.
TEST_F(Program, UndoingADrawnCropSwitchesTheCropSectionBackOff) {
    const fs::path out = dir / "out";
    fs::create_directories(out);
    changeSettings([&](ProcessParams& settings) {
        settings.exportParams.saveToOriginalFolder = false;
        settings.exportParams.exportFolderBookmark = makeBookmark(out);
    });
    const CropParams off = loadStoredSettings(UserDefaults::shared()).crop;
    ASSERT_FALSE(off.isActive());
    // The untouched photo is square, so any crop of the section would change its size.
    open({photoFixture(dir / "a.jpg", 1), photoFixture(dir / "square.jpg", 2, 160, 160)});
    ImagePreviewPane* preview = window()->preview();
    PreviewCropHUD* hud = preview->hud();
    ASSERT_TRUE(test::runEventsUntil([&] { return hud->isVisible() && hud->cropButton()->isVisible(); }));
    QTest::mouseClick(hud->cropButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return preview->cropEditor() && preview->cropEditor()->isVisible(); }));
    CropEditor* editor = preview->cropEditor();
    const ItemPtr drawn = editor->item();
    const auto cropActive = [] { return loadStoredSettings(UserDefaults::shared()).effective().crop.isActive(); };
    const QRectF frame = editor->frameRectInWidget();
    dragWithMouse(editor, (frame.topLeft() + QPointF(3, 3)).toPoint(), (frame.topLeft() + QPointF(60, 40)).toPoint());
    ASSERT_TRUE(drawn->cropOverride());
    ASSERT_TRUE(cropActive()) << "drawing switches the crop on";
    test::saveScreenshot(*window(), "crop-drawn");

    // Each key once the menu offers its item, as between a user's key presses.
    const auto press = [&](MenuCommand command, Qt::KeyboardModifiers modifiers) {
        QAction* item = qobject_cast<MenuBar*>(window()->menuBar())->action(command);
        ASSERT_TRUE(test::runEventsUntil([&] { return item->isEnabled(); }));
        QTest::keyClick(editor, Qt::Key_Z, modifiers);
    };
    press(MenuCommand::undo, Qt::ControlModifier);
    EXPECT_FALSE(drawn->cropOverride());
    EXPECT_EQ(loadStoredSettings(UserDefaults::shared()).crop, off) << "the section is back as it was";
    test::saveScreenshot(*window(), "crop-drawn-undone");
    // Redo draws it again, section and all; the last undo leaves the photos as they came.
    press(MenuCommand::redo, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(drawn->cropOverride());
    EXPECT_TRUE(cropActive());
    press(MenuCommand::undo, Qt::ControlModifier);
    EXPECT_FALSE(drawn->cropOverride());
    EXPECT_FALSE(cropActive());
    QTest::mouseClick(hud->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return !preview->cropEditor(); }));

    QPushButton* button = window()->exportBar()->saveButton();
    ASSERT_TRUE(test::runEventsUntil([&] { return button->isEnabled(); }, std::chrono::seconds(30)));
    button->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(out / "a.jpg") && fs::exists(out / "square.jpg"); },
                                     std::chrono::seconds(30)));
    EXPECT_EQ(Image::load(out / "a.jpg").size(), (PixelSize{240, 160}));
    EXPECT_EQ(Image::load(out / "square.jpg").size(), (PixelSize{160, 160}));
}

// How many device pixels of two drawings of one area differ visibly.
int changedPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 30)
                ++changed;
        }
    return changed;
}

// regression: Tab reached the inspector's section headers and their switches with no visible mark,
// yet Space collapsed Format and switched Rename off.
TEST_F(Program, EveryControlTheKeyboardReachesInTheInspectorShowsTheFocus) {
    open({photoFixture(dir / "a.jpg", 1)});
    UserDefaults& defaults = UserDefaults::shared();
    for (const char* section : {"Format", "Location", "Rename", "Resize", "Crop", "Rotate", "Highlighter", "Watermark",
                                "Adjustments", "Metadata", "Effects", "Borders"})
        defaults.setValue(QStringLiteral("inspectorSectionExpanded.") + section, true);
    changeSettings([](ProcessParams& settings) {
        settings.rename.enabled = true;
        settings.resize.enabled = true;
        settings.crop.enabled = true;
        settings.rotate.enabled = true;
        settings.metadata.setMode(MetadataMode::keepAll);
    });
    SidePanel* panel = window()->sidePanel();
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        defaults.setValue(QString::fromLatin1(interfaceThemeKey), QString::fromLatin1(theme));
        ASSERT_TRUE(test::runEventsUntil([&] { return PluffState::shared().isDark() == (std::string(theme) == "dark"); }));
        window()->activateWindow();
        test::settleLayout(*window());
        // Into the inspector with the keyboard, from the control before its first one.
        QWidget* first = nullptr;
        for (QWidget* w = window()->nextInFocusChain(); w != window() && !first; w = w->nextInFocusChain())
            if (panel->isAncestorOf(w) && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) first = w;
        ASSERT_TRUE(first);
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), first);

        // Each control as the window draws it with the focus, then with the focus taken away.
        std::set<QWidget*> seen;
        int shownInDetail = 0;
        while (QWidget* focused = QApplication::focusWidget()) {
            if (!panel->isAncestorOf(focused) || !seen.insert(focused).second) break;
            QCoreApplication::processEvents();
            const QRect around = QRect(focused->mapTo(window(), QPoint()), focused->size()).adjusted(-4, -4, 4, 4);
            const QImage with = window()->grab(around).toImage().convertToFormat(QImage::Format_RGB32);
            if (shownInDetail < 3 && (qobject_cast<InspectorToggle*>(focused) || qobject_cast<InspectorDisclosureButton*>(focused))) {
                test::saveScreenshot(*window(), std::string("inspector-focus-") + theme + "-" + std::to_string(shownInDetail++));
            }
            focused->clearFocus();
            QCoreApplication::processEvents();
            const QImage without = window()->grab(around).toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_GE(changedPixels(with, without), 8 * with.devicePixelRatio())
                << focused->metaObject()->className() << " “" << focused->accessibleName().toStdString() << "”";
            focused->setFocus(Qt::TabFocusReason);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        EXPECT_GT(seen.size(), 20u) << "the keyboard reaches the sections' controls";
    }
    defaults.setValue(QString::fromLatin1(interfaceThemeKey), QStringLiteral("light"));
}

// regression: the capture date showed 17:35 but wrote 17:35:59, and typing a year after one click
// on it changed nothing.
TEST_F(Program, TheCaptureDateWritesWhatItShowsAndTakesATypedYear) {
    open({photoFixture(dir / "a.jpg", 1)});
    changeSettings([](ProcessParams& settings) { settings.metadata.setMode(MetadataMode::keepAll); });
    UserDefaults::shared().setValue(QStringLiteral("inspectorSectionExpanded.Metadata"), true);
    MetadataDateFields* date = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        date = window()->sidePanel()->findChild<MetadataDateFields*>();
        return date && date->modePicker()->isVisible();
    }));
    const auto storedDate = [] { return loadStoredSettings(UserDefaults::shared()).metadata.write.date; };
    const int setIndex = date->modePicker()->findText(QStringLiteral("Set"));
    ASSERT_GE(setIndex, 0);
    date->modePicker()->setCurrentIndex(setIndex);
    emit date->modePicker()->activated(setIndex);
    ASSERT_EQ(storedDate().mode, MetadataDateParams::Mode::set);
    QDateTimeEdit* picker = date->datePicker();
    ASSERT_TRUE(test::runEventsUntil([&] { return picker->isVisible(); }));
    window()->sidePanel()->ensureWidgetVisible(picker);
    const std::string written = storedDate().setDate;
    EXPECT_TRUE(written.ends_with(":00")) << written;
    EXPECT_TRUE(picker->text().contains(QString::fromStdString(written.substr(11, 5)))) << picker->text().toStdString();

    // One click on the year, then the new year typed over it.
    auto* field = picker->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    const QString year = QString::fromStdString(written.substr(0, 4));
    const int at = field->text().indexOf(year);
    ASSERT_GE(at, 0) << field->text().toStdString();
    const QPoint onYear(field->contentsRect().left() + 2 + field->fontMetrics().horizontalAdvance(field->text().left(at + 2)),
                        field->height() / 2);
    picker->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(field, Qt::LeftButton, {}, onYear);
    QTest::keyClicks(QApplication::focusWidget(), "2031");
    EXPECT_TRUE(storedDate().setDate.starts_with("2031:")) << storedDate().setDate;
    EXPECT_TRUE(picker->text().contains(QStringLiteral("2031"))) << picker->text().toStdString();
    EXPECT_EQ(storedDate().setDate.substr(4), written.substr(4)) << "only the year changed";
}

// regression: images were listed in the order they finished loading, so a large first file came
// last (and was numbered last on export).
TEST_F(Program, ImagesAreListedInTheOrderGiven) {
    const Image large = test::makeImage(2400, 1600, [](std::int64_t x, std::int64_t y) {
        return test::Rgba{std::uint8_t(x * 7 + y), std::uint8_t(y * 3 + x / 5), std::uint8_t(x ^ y), 255};
    });
    const auto bytes = pngData(large, 1, {});
    test::writeFile(dir / "grid.png", std::string(bytes->begin(), bytes->end()));
    const std::vector<fs::path> given{dir / "grid.png", photoFixture(dir / "horizon.jpg", 1), photoFixture(dir / "gps.jpg", 2)};
    open(given);
    std::vector<fs::path> listed;
    for (const ItemPtr& item : Model::shared().items()) listed.push_back(*item->volatileURL()->originalURL());
    EXPECT_EQ(listed, given);
}

// regression: the inspector's × hid the inspector and the export button with no way back.
TEST_F(Program, TheViewMenuBringsBackAHiddenInspector) {
    open({photoFixture(dir / "a.jpg", 1)});
    auto* close = window()->findChild<QToolButton*>(QStringLiteral("pluff-inspector-close"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return !window()->inspectorColumn()->isVisible(); }));
    EXPECT_FALSE(window()->exportBar()->saveButton()->isVisible());

    auto* menus = qobject_cast<MenuBar*>(window()->menuBar());
    ASSERT_TRUE(menus);
    menus->refresh();
    QAction* item = menus->action(MenuCommand::inspector);
    ASSERT_TRUE(item);
    EXPECT_TRUE(menus->viewMenu()->actions().contains(item));
    EXPECT_EQ(item->text(), QStringLiteral("Show Inspector"));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));

    window()->activateWindow();
    QTest::keyClick(window(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(test::runEventsUntil([&] { return window()->inspectorColumn()->isVisible(); }));
    EXPECT_TRUE(window()->exportBar()->saveButton()->isVisible());
    menus->refresh();
    EXPECT_EQ(item->text(), QStringLiteral("Hide Inspector"));
    test::saveScreenshot(*window(), "inspector-back");

    item->trigger();
    EXPECT_FALSE(window()->inspectorColumn()->isVisible());
    item->trigger();
    EXPECT_TRUE(window()->inspectorColumn()->isVisible());
}

// regression: the inspector's scroll bar ran backwards, its thumb at the bottom while the first
// sections showed.
TEST_F(Program, TheInspectorsScrollBarFollowsItsContent) {
    open({photoFixture(dir / "a.jpg", 1)});
    QScrollArea* panel = window()->sidePanel();
    QScrollBar* bar = panel->verticalScrollBar();
    ASSERT_TRUE(test::runEventsUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
    // Where the thumb is drawn: the rows of the bar, in the window's picture, that stand out from
    // the panel's background beside it.
    auto thumbRows = [&] {
        const QImage picture = window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r(bar->mapTo(window(), QPoint()), bar->size());
        int first = -1, last = -1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (std::abs(qGray(picture.pixel(r.center().x(), y)) - qGray(picture.pixel(r.left() - 3, y))) > 25) {
                if (first < 0) first = y - r.top();
                last = y - r.top();
            }
        return std::pair(first, last);
    };
    bar->setValue(0);
    const auto top = thumbRows();
    test::saveScreenshot(*window(), "inspector-scrolled-top");
    bar->setValue(bar->maximum());
    const auto bottom = thumbRows();
    test::saveScreenshot(*window(), "inspector-scrolled-bottom");
    const int length = bar->height();
    ASSERT_GE(top.first, 0) << "the thumb stands out";
    EXPECT_LT(top.first, length / 10);
    EXPECT_LT(top.second, length * 19 / 20) << "the thumb leaves the track below it free";
    EXPECT_GT(bottom.first, length / 20);
    EXPECT_GT(bottom.second, length * 9 / 10);
    EXPECT_LT(panel->widget()->geometry().top(), 0) << "the content scrolled with the bar";
}

// The filter showcase as a user reaches it: the Debug menu turned on, the exporter opened from it,
// a generated pack installed by handing its file to the program, a photo and a folder chosen in
// their panels, JPEG picked and the export started with the copywriter answering from this machine.
TEST_F(Program, TheShowcaseExporterOpensFromTheDebugMenuAndExportsJPEG) {
    test::InstalledFakeKeyring keyring;
    ASSERT_TRUE(storeAPIKey(QStringLiteral("sk-showcase-test")));
    test::FakeHttpServer copywriter(test::copywriterAnswer);
    UserDefaults::shared().setValue(QString::fromLatin1(messagesBaseURLKey), copywriter.baseURL());

    // A pack as the pack editor saves it, opened like `pluff "Film Looks.pluffEffectPack"`.
    auto generated = test::makePack("Film Looks", {"Warm", "Cool"});
    const fs::path packFile = dir / "Film Looks.pluffEffectPack";
    generated->save(packFile);
    program().handOver({QString::fromStdString(packFile.string())}, {});
    ASSERT_TRUE(test::runEventsUntil([&] { return EffectsController::shared().pack(generated->id()) != nullptr; },
                                     std::chrono::seconds(30)));

    UserDefaults::shared().setValue(QString::fromLatin1(debugMenuEnabledKey.name), true);
    QMenu* debug = nullptr;
    for (QMenu* menu : window()->menuBar()->findChildren<QMenu*>())
        if (menu->menuAction()->text() == QStringLiteral("&Debug")) debug = menu;
    ASSERT_TRUE(debug);
    ASSERT_TRUE(test::runEventsUntil([&] { return debug->menuAction()->isVisible(); }));
    QAction* open = nullptr;
    for (QAction* action : debug->actions())
        if (action->text() == QStringLiteral("Filter Showcase Exporter…")) open = action;
    ASSERT_TRUE(open && open->isVisible() && open->isEnabled());
    open->trigger();

    ShowcaseWindow* showcase = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<ShowcaseWindow*>(widget); found && found->isVisible()) showcase = found;
        return showcase != nullptr;
    }));
    EXPECT_EQ(showcase->windowTitle(), QStringLiteral("Filter Showcase"));
    // Its own size where the screen's free area holds it (a title bar and border left room for).
    const QSize room = showcase->screen()->availableGeometry().size().shrunkBy(QMargins(4, 32, 4, 4));
    EXPECT_EQ(showcase->size(), QSize(800, 920).boundedTo(room));
    ShowcaseModel& model = showcase->model();
    EXPECT_TRUE(model.hasAPIKey());

    // Only the generated pack, ticked in the packs menu.
    auto* packs = showcase->findChild<QToolButton*>(QStringLiteral("packsMenu"));
    ASSERT_TRUE(packs);
    bool listed = false;
    for (QAction* action : packs->menu()->actions()) {
        if (!action->isCheckable()) continue;
        listed |= action->text() == QStringLiteral("Film Looks");
        if (action->isChecked() != (action->text() == QStringLiteral("Film Looks"))) action->trigger();
    }
    ASSERT_TRUE(listed) << [&] { std::string all; for (QAction* a : packs->menu()->actions()) all += a->text().toStdString() + ", "; return all; }() << model.effectPacks().size();
    EXPECT_EQ(model.selectedPackIds(), std::set<std::string>{generated->id()});
    EXPECT_EQ(packs->text(), QStringLiteral("Film Looks"));

    auto click = [&](const char* name) {
        auto* button = showcase->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    click("choosePhoto");
    ASSERT_TRUE(chooseInOpenPanel({photoFixture(dir / "Harbour.jpg", 5)}));
    ASSERT_TRUE(model.showcasePhoto());
    EXPECT_EQ(model.showcasePhoto()->url, dir / "Harbour.jpg");
    ASSERT_TRUE(test::runEventsUntil([&] { return model.previewImage().has_value(); }, std::chrono::seconds(30)));

    const fs::path out = dir / "showcase-export";
    fs::create_directories(out);
    chooseFolderInNextPanel(out);
    click("chooseFolder");
    ASSERT_EQ(model.destination(), out);

    auto* format = showcase->findChild<QComboBox*>(QStringLiteral("format"));
    ASSERT_TRUE(format);
    format->setFocus();
    QTest::keyClick(format, Qt::Key_Down);
    EXPECT_EQ(format->currentText(), QStringLiteral("JPEG"));
    EXPECT_EQ(model.output().format, ShowcaseFormat::jpeg);

    click("export");
    auto* status = showcase->findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_TRUE(status);
    ASSERT_TRUE(test::runEventsUntil([&] { return !model.isExporting() && status->text().startsWith("Finished"); },
                                     std::chrono::seconds(60)))
        << model.status();
    EXPECT_TRUE(model.issues().empty()) << model.issues().front();

    const fs::path folder = out / "film-looks" / "showcase";
    for (const char* name : {"film-looks-before.jpg", "film-looks-warm-after.jpg", "film-looks-cool-after.jpg"}) {
        ASSERT_TRUE(fs::exists(folder / name)) << name;
        const ImageInfo info = Image::probe(folder / name);
        EXPECT_EQ(info.format, "jpeg") << name;
        EXPECT_EQ(info.size, (PixelSize{240, 160})) << name;
    }
    const auto manifest = readJSON<ShowcaseManifest>(folder / "manifest.json");
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->filters.size(), 2u);
    EXPECT_EQ(manifest->filters[0].description, "Warm and soft.");
    EXPECT_EQ(manifest->photo.file, "Harbour.jpg");
    const auto packsManifest = readJSON<ShowcasePacksManifest>(out / "packs.json");
    ASSERT_TRUE(packsManifest);
    ASSERT_EQ(packsManifest->packs.size(), 1u);
    EXPECT_EQ(packsManifest->packs[0].before, "film-looks/showcase/film-looks-before.jpg");
    EXPECT_TRUE(fs::exists(out / "showcase-project.json"));
    EXPECT_TRUE(fs::exists(out / "originals" / "harbour.jpg"));
    EXPECT_FALSE(copywriter.requests().empty());
    for (const test::HttpRequest& request : copywriter.requests()) {
        EXPECT_EQ(request.headers.value("x-api-key"), "sk-showcase-test");
    }
    test::saveScreenshot(*showcase, "showcase-finished");
    showcase->close();
}

// regression: the zoom buttons kept the previous image's fit: after a tiny image Zoom In stayed
// disabled on a photo, and after zooming a small image Zoom Out stayed disabled on a large one.
TEST_F(Program, TheZoomButtonsFollowTheImageShown) {
    const Image tiny = test::makeImage(8, 6, [](std::int64_t x, std::int64_t) {
        return test::Rgba{std::uint8_t(x * 30), 90, 160, 255};
    });
    const Image large = test::makeImage(3000, 2000, [](std::int64_t x, std::int64_t y) {
        return test::Rgba{std::uint8_t(x / 12), std::uint8_t(y / 8), 120, 255};
    });
    const auto tinyBytes = pngData(tiny, 1, {});
    const auto largeBytes = jpegData(large, 0.8, false, {});
    test::writeFile(dir / "tiny.png", std::string(tinyBytes->begin(), tinyBytes->end()));
    test::writeFile(dir / "large.jpg", std::string(largeBytes->begin(), largeBytes->end()));
    open({dir / "tiny.png", photoFixture(dir / "photo.jpg", 1), dir / "large.jpg"});
    Model& model = Model::shared();
    PreviewCropHUD* hud = window()->preview()->hud();
    const PreviewRenderState& preview = window()->preview()->renderState();
    // Each image is found by its width.
    ASSERT_TRUE(test::runEventsUntil([&] {
        return model.items().size() == 3 &&
               std::all_of(model.items().begin(), model.items().end(), [](const ItemPtr& i) { return bool(i->pixelSize()); });
    }, std::chrono::seconds(30)));
    auto show = [&](std::int64_t width) {
        ItemPtr item;
        for (const ItemPtr& candidate : model.items()) {
            const std::int64_t w = candidate->pixelSize()->width;
            if (w == width || (width == 0 && w != 8 && w != 3000)) item = candidate;
        }
        if (!item) return false;
        model.select(item);
        // Shown, rendered, and reported to the zoom at its own pixel size.
        const PixelSize pixels = item->pixelSize().value_or(PixelSize{});
        return test::runEventsUntil([&] {
            const QSizeF reported = window()->preview()->zoom().pixelSize();
            return preview.shownItem() == item && preview.isRenderCurrent(*item) && preview.rendered() &&
                   reported == QSizeF(double(pixels.width), double(pixels.height));
        }, std::chrono::seconds(30));
    };

    ASSERT_TRUE(show(8));
    ASSERT_EQ(hud->mode(), PreviewCropHUD::Mode::idle) << "no editor is open";
    EXPECT_TRUE(test::runEventsUntil([&] { return !hud->zoomInButton()->isEnabled(); }))
        << "8×6 pixels fill the view above the largest zoom";
    ASSERT_TRUE(show(0)); // the photo
    EXPECT_TRUE(test::runEventsUntil([&] { return hud->zoomInButton()->isEnabled(); }));
    EXPECT_FALSE(hud->zoomOutButton()->isEnabled()) << "the photo shows at fit";

    QTest::mouseClick(hud->zoomInButton(), Qt::LeftButton);
    QTest::mouseClick(hud->zoomInButton(), Qt::LeftButton);
    ASSERT_TRUE(window()->preview()->zoom().scale());
    ASSERT_TRUE(show(3000));
    EXPECT_TRUE(test::runEventsUntil([&] { return hud->zoomOutButton()->isEnabled(); }));
    test::saveScreenshot(*window(), "zoomed-large-image");
    // Zooming out steps down to the large image's fit.
    for (int i = 0; i < 20 && hud->zoomOutButton()->isEnabled(); ++i)
        QTest::mouseClick(hud->zoomOutButton(), Qt::LeftButton);
    EXPECT_FALSE(window()->preview()->zoom().scale());
    EXPECT_TRUE(hud->zoomInButton()->isEnabled());
}

// regression: switching to Dark while running left the inspector light, with the swap icon of
// Resize drawn light on it.
TEST_F(Program, SwitchingToDarkDarkensTheInspector) {
    open({photoFixture(dir / "a.jpg", 1)});
    UserDefaults& defaults = UserDefaults::shared();
    defaults.setValue(QStringLiteral("inspectorSectionExpanded.Resize"), true);
    changeSettings([](ProcessParams& settings) {
        settings.resize.enabled = true;
        settings.resize.mode = ResizeMode::maxWidthHeight;
    });
    SidePanel* panel = window()->sidePanel();
    QToolButton* swap = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (auto* button : panel->findChildren<QToolButton*>())
            if (button->accessibleName() == QStringLiteral("Swap width and height") && button->isVisible()) swap = button;
        return swap != nullptr;
    }));
    panel->ensureWidgetVisible(swap);
    auto lightness = [](const QImage& picture, QPoint at) { return qGray(picture.pixel(at)); };
    // The darkest and lightest points of the swap button: its icon against its background.
    auto iconContrast = [&](const QImage& picture) {
        const QRect r(swap->mapTo(window(), QPoint()), swap->size());
        int low = 255, high = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                low = std::min(low, qGray(picture.pixel(x, y)));
                high = std::max(high, qGray(picture.pixel(x, y)));
            }
        return high - low;
    };
    // A point of the inspector's page beside its sections, and one inside a section's card.
    auto pagePoint = [&] { return panel->mapTo(window(), QPoint(3, panel->height() / 2)); };
    auto cardPoint = [&] { return swap->mapTo(window(), QPoint(-40, swap->height() / 2)); };

    for (const char* theme : {"light", "dark", "light"}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(chooseTheme(theme));
        const bool dark = std::string(theme) == "dark";
        const QImage picture = window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        test::saveScreenshot(*window(), std::string("inspector-") + theme);
        const int windowGray = qGray(window()->palette().color(QPalette::Window).rgb());
        EXPECT_EQ(dark, windowGray < 128);
        for (const QPoint at : {pagePoint(), cardPoint()}) {
            EXPECT_EQ(dark, lightness(picture, at) < 128) << at.x() << "," << at.y() << ": " << lightness(picture, at);
        }
        EXPECT_GT(iconContrast(picture), 80) << "the swap icon shows";
    }
    defaults.remove(QString::fromLatin1(interfaceThemeKey));
}

// regression: the watermark section's Position caption kept the light theme's grey after a live
// switch to dark, dark on the dark card.
TEST_F(Program, TheWatermarkPositionCaptionFollowsALiveSwitchOfTheme) {
    open({photoFixture(dir / "a.jpg", 1)});
    UserDefaults& defaults = UserDefaults::shared();
    defaults.setValue(QStringLiteral("inspectorSectionExpanded.Watermark"), true);
    SidePanel* panel = window()->sidePanel();
    WatermarkPreview* preview = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (auto* shown : panel->findChildren<WatermarkPreview*>())
            if (shown->isVisible()) preview = shown;
        return preview != nullptr;
    }));
    QLabel* caption = preview->caption();
    for (const char* theme : {"light", "dark", "light"}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(chooseTheme(theme));
        const bool dark = std::string(theme) == "dark";
        panel->ensureWidgetVisible(caption);
        test::settleLayout(*window());
        const QImage picture = test::picture(*window());
        test::saveScreenshot(*window(), std::string("watermark-caption-") + theme);
        // The caption's letters stand out from its ground, lighter than it in the dark theme and
        // darker in the light one.
        const QRect area = test::areaOf(picture, *window(), *caption);
        const int ground = test::greyAt(picture, QRect(area.right() - 4, area.top(), 4, area.height()));
        int lightest = 0, darkest = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                lightest = std::max(lightest, qGray(picture.pixel(x, y)));
                darkest = std::min(darkest, qGray(picture.pixel(x, y)));
            }
        if (dark) EXPECT_GT(lightest - ground, 60) << caption->text().toStdString();
        else EXPECT_GT(ground - darkest, 60) << caption->text().toStdString();
    }
    defaults.remove(QString::fromLatin1(interfaceThemeKey));
}

// regression: after a format change the After label showed the old format's size under the new
// format's name until the busy state came up.
TEST_F(Program, TheAfterLabelNeverPairsANewFormatWithTheOldSize) {
    changeSettings([](ProcessParams& settings) { settings.compression.format = CompressionFormat::jpeg; });
    open({photoFixture(dir / "a.jpg", 1)});
    ImagePreviewPane* pane = window()->preview();
    const PreviewRenderState& preview = pane->renderState();
    const ItemPtr item = Model::shared().items().front();
    ASSERT_TRUE(test::runEventsUntil([&] {
        return preview.isRenderCurrent(*item) && !preview.rendering() && pane->afterLabel(*item).segments.size() == 3;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(pane->afterLabel(*item).segments[1], QStringLiteral("JPEG"));

    for (const auto format : {CompressionFormat::png, CompressionFormat::webp}) {
        const QString name = QString::fromStdString(std::string(title(format)));
        SCOPED_TRACE(name.toStdString());
        changeSettings([&](ProcessParams& settings) { settings.compression.format = format; });
        EXPECT_EQ(pane->afterLabel(*item).segments, (QStringList{QStringLiteral("After"), QStringLiteral("Updating…")}));
        // From the change on, every label shown is either busy or names the format its size is of.
        bool settled = false;
        const bool ended = test::runEventsUntil([&] {
            const ImagePreviewPane::Label label = pane->afterLabel(*item);
            if (!label.busy) {
                // The size shown is the rendered result's; the format beside it must be the one
                // that result was encoded in.
                EXPECT_EQ(label.segments.value(2), QString::fromStdString(preview.renderedSize().value_or("")));
                EXPECT_EQ(label.segments.value(1),
                          QString::fromStdString(std::string(title(preview.renderedFormat().value_or(format)))))
                    << label.segments.join(QLatin1Char('|')).toStdString();
                settled = !preview.rendering();
            }
            return settled;
        }, std::chrono::seconds(30));
        ASSERT_TRUE(ended);
        EXPECT_EQ(preview.renderedFormat(), format);
        EXPECT_EQ(pane->afterLabel(*item).segments.value(1), name);
    }
    test::saveScreenshot(*window(), "after-label-webp");
}

// MARK: - Stock photos

// A fake stock-photo service (its API and its image host) that the program's settings point at,
// with an access key unless told otherwise; the settings are taken back afterwards.
struct StockPhotoService {
    test::FakeHttpServer api;
    test::FakeHttpServer images;

    explicit StockPhotoService(bool withKey = true) {
        UserDefaults& defaults = UserDefaults::shared();
        if (withKey)
            defaults.setValue(unsplashAccessKeyKey, QStringLiteral("program-test-key"));
        else
            defaults.setValue(unsplashAccessKeyKey, QString());
        defaults.setValue(unsplashAPIBaseURLKey, api.baseURL());
        defaults.setValue(unsplashImageBaseURLKey, images.baseURL());
        api.setResponder([](const test::HttpRequest&) {
            test::HttpResponse answer;
            answer.body = R"({"url":"tracked"})";
            return answer;
        });
        images.setResponder([](const test::HttpRequest& request) {
            test::HttpResponse answer;
            answer.contentType = "image/jpeg";
            const fs::path file = fs::temp_directory_path() / ("stock-" + std::to_string(::getpid()) + ".jpg");
            photoFixture(file, int(request.path().size() % 5));
            answer.body = QByteArray::fromStdString(test::readFile(file));
            fs::remove(file);
            return answer;
        });
    }
    ~StockPhotoService() {
        for (const char* key : {unsplashAccessKeyKey, unsplashAPIBaseURLKey, unsplashImageBaseURLKey})
            UserDefaults::shared().remove(QString::fromLatin1(key));
    }
};

TEST_F(Program, WithAKeyTheAddImagesButtonOffersStockPhotos) {
    StockPhotoService service;
    AddImagesButton* button = window()->addImagesButton();
    button->click();
    QMenu* menu = button->lastMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(test::runEventsUntil([&] { return menu->isVisible(); }));
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Add Images…"), QStringLiteral("Add from Unsplash…")}));
    test::saveScreenshot(*menu, "add-images-menu");
    menu->close();
}

TEST_F(Program, WithoutAKeyTheAddImagesButtonOpensTheFileDialogAtOnce) {
    StockPhotoService service(false);
    window()->addImagesButton()->click();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) panel = dialog;
        return panel != nullptr;
    }));
    const QMenu* menu = window()->addImagesButton()->lastMenu();
    EXPECT_TRUE(!menu || !menu->isVisible()) << "no menu: the dialog at once";
    panel->reject();
}

// The File menu's item, after the menu has been refreshed as it is when it opens.
QAction* importFromUnsplashItem(QWidget& window) {
    QAction* found = nullptr;
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Import from Unsplash…")) found = action;
    }
    return found;
}

TEST_F(Program, TheMenuItemAndTheButtonOpenTheOneSearchWindowOnlyWithAKey) {
    {
        StockPhotoService noKey(false);
        QAction* item = importFromUnsplashItem(*window());
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isVisible()) << "without a key the item is not there";
    }
    StockPhotoService service;
    QAction* item = importFromUnsplashItem(*window());
    ASSERT_TRUE(item && item->isVisible());
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    item->trigger();
    ASSERT_TRUE(test::runEventsUntil([] { return UnsplashWindowController::shared().window() != nullptr; }));
    UnsplashWindow* search = UnsplashWindowController::shared().window();
    ASSERT_TRUE(test::runEventsUntil([&] { return search->isVisible(); }));
    EXPECT_TRUE(search->searchField()->isEnabled());

    AddImagesButton* button = window()->addImagesButton();
    button->click();
    QMenu* menu = button->lastMenu();
    ASSERT_TRUE(menu && test::runEventsUntil([&] { return menu->isVisible(); }));
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Add from Unsplash…")) action->trigger();
    menu->close();
    test::runEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(UnsplashWindowController::shared().window(), search) << "the same window, brought forward";
    search->close();
    ASSERT_TRUE(test::runEventsUntil([] { return UnsplashWindowController::shared().window() == nullptr; }));
}

// regression: Ctrl+Q, Ctrl+, and Deselect All did nothing while Settings or the search window was
// in front, the menu bar's keys reaching only the main window.
TEST_F(Program, TheProgramsCommandsWorkFromEveryWindow) {
    int quits = 0, beeps = 0;
    MenuBar::setProgramQuit([&] { ++quits; });
    MenuBar::setAlertSound([&] { ++beeps; });
    const auto activate = [](QWidget& window) {
        window.show();
        window.raise();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        return test::runEventsUntil([&] { return QApplication::activeWindow() == &window; });
    };
    const auto press = [](QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == &window
                              ? QApplication::focusWidget()
                              : &window;
        QTest::keyClick(target, key, modifiers);
    };

    // Settings in front.
    AppSettings::open(AppSettings::Tab::general);
    QWidget* settings = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<AppSettings*>(top) && top->isVisible()) settings = top;
        return settings != nullptr;
    }));
    ASSERT_TRUE(activate(*settings));
    press(*settings, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1) << "Ctrl+Q in Settings";
    press(*settings, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(beeps, 1) << "nothing to deselect in Settings";
    QPointer<QWidget> closing(settings);
    press(*settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::runEventsUntil([&] { return !closing || !closing->isVisible(); })) << "Ctrl+W closes Settings";

    // The search window in front: Ctrl+Q, Ctrl+, and Deselect All reach it.
    StockPhotoService service;
    UnsplashWindowController::shared().show();
    ASSERT_TRUE(test::runEventsUntil([] { return UnsplashWindowController::shared().window() != nullptr; }));
    UnsplashWindow* search = UnsplashWindowController::shared().window();
    ASSERT_TRUE(activate(*search));
    search->model().toggleSelection(decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson("a"))));
    search->model().toggleSelection(decodeUnsplashPhoto(dumpJson(test::unsplashPhotoJson("b"))));
    ASSERT_EQ(search->model().selection().size(), 2u);
    press(*search, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(search->model().selection().empty()) << "Deselect All in the search window";
    EXPECT_EQ(beeps, 1) << "without a sound";
    press(*search, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2) << "Ctrl+Q in the search window";
    press(*search, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(test::runEventsUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<AppSettings*>(top) && top->isVisible()) return true;
        return false;
    })) << "Ctrl+, opens Settings from the search window";
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<AppSettings*>(top)) top->close();
    ASSERT_TRUE(activate(*search));
    press(*search, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::runEventsUntil([] { return UnsplashWindowController::shared().window() == nullptr; }))
        << "Ctrl+W closes the search window";

    // The main window: Deselect All only beeps there; the commands are its menu's own items.
    ASSERT_TRUE(activate(*window()));
    press(*window(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(beeps, 2) << "Deselect All beeps in the main window";
    press(*window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 3);
    auto* menus = qobject_cast<MenuBar*>(window()->menuBar());
    ASSERT_TRUE(menus);
    EXPECT_TRUE(menus->fileMenu()->actions().contains(menus->action(MenuCommand::closeWindow)));
    EXPECT_EQ(menus->action(MenuCommand::closeWindow)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_TRUE(menus->editMenu()->actions().contains(menus->action(MenuCommand::deselectAll)));
    MenuBar::setProgramQuit({});
    MenuBar::setAlertSound([] { QApplication::beep(); });
}

// regression: Ctrl+Q did nothing while an inspector note or the activity popover was open: the
// popover held the keys and had none of the program's commands.
TEST_F(Program, CtrlQQuitsWhileAPopoverIsOpen) {
    int quits = 0;
    MenuBar::setProgramQuit([&] { ++quits; });
    open({photoFixture(dir / "a.jpg", 1)});
    changeSettings([](ProcessParams& settings) { settings.compression.format = CompressionFormat::png; });
    InfoPopoverButton* note = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (auto* button : window()->sidePanel()->findChildren<InfoPopoverButton*>())
            if (button->accessibleName() == QStringLiteral("About PNG compression") && button->isVisible()) note = button;
        return note != nullptr;
    }));
    window()->sidePanel()->ensureWidgetVisible(note);
    ExportBar& bar = *window()->exportBar();
    const struct {
        const char* name;
        QAbstractButton* opener;
        QWidget* popover;
    } cases[] = {{"the PNG note", note, note->popup()}, {"the activity popover", bar.indicator(), bar.popover()}};
    for (const auto& [name, opener, popover] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == window(); }));
        QTest::mouseClick(opener, Qt::LeftButton);
        ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activePopupWidget() == popover; }));
        test::saveScreenshot(*popover, std::string("popover-holding-keys-") + (opener == note ? "note" : "activity"));
        const int before = quits;
        QTest::keyClick(popover, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, before + 1);
        popover->hide();
    }
    MenuBar::setProgramQuit({});
}

TEST_F(Program, StockPhotosDroppedOnTheWindowBecomeCreditedItems) {
    StockPhotoService service;
    std::vector<StockPhoto> photos;
    for (const auto& [id, name] : {std::pair{"Xy-12_ab", "Zoë Ångström-Nuñez"}, std::pair{"q2", "Иван Петров"}}) {
        const Json json = test::unsplashPhotoJson(id, service.images.baseURL(), service.api.baseURL(), name, "user");
        photos.push_back({id, QByteArray::fromStdString(dumpJson(json))});
    }
    // The drag the search window makes: a drop here reads our type and never asks for the files.
    std::vector<UnsplashPhoto> records;
    for (const StockPhoto& photo : photos) records.push_back(decodeUnsplashPhoto(photo.json.toStdString()));
    UnsplashDragMimeData data(records, UnsplashClient::shared());
    const auto catchers = window()->findChildren<FileDropCatcher*>();
    ASSERT_FALSE(catchers.empty());
    auto* target = qobject_cast<QWidget*>(catchers.front()->parent());
    ASSERT_NE(target, nullptr);
    const QPoint middle = target->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());

    Model& model = Model::shared();
    ASSERT_TRUE(test::runEventsUntil([&] {
        return model.items().size() == 2 && std::all_of(model.items().begin(), model.items().end(),
                                                         [](const ItemPtr& item) { return item->sourceCredit().has_value(); });
    }, std::chrono::seconds(30)));
    std::set<std::string> names;
    for (const ItemPtr& item : model.items()) {
        names.insert(item->volatileURL()->originalURL()->filename().string());
        EXPECT_FALSE(item->volatileURL()->persistentOriginalURL()) << "a download is no file of the user's";
    }
    EXPECT_EQ(names, (std::set<std::string>{"zoe-angstrom-nunez-Xy-12_ab-unsplash.jpg", "ivan-petrov-q2-unsplash.jpg"}));
    for (const ItemPtr& item : model.items()) {
        const SourceCredit& credit = *item->sourceCredit();
        EXPECT_TRUE(credit.photographer == "Zoë Ångström-Nuñez" || credit.photographer == "Иван Петров");
        EXPECT_EQ(credit.profileURL, "https://unsplash.com/@user");
    }
    EXPECT_EQ(service.images.requests().size(), 2u);
    EXPECT_EQ(data.downloadsStarted(), 0) << "no file was written for the drop";
    ASSERT_TRUE(test::runEventsUntil([&] { return service.api.requests().size() == 2; })) << "both uses reported";
    for (const auto& request : service.api.requests())
        EXPECT_EQ(request.headers.value("authorization"), "Client-ID program-test-key");
    const auto downloads = unsplashDownloadsFolder();
    ASSERT_TRUE(downloads);
    EXPECT_TRUE(test::runEventsUntil([&] { return fs::is_empty(*downloads); })) << "the downloads go after the import";
    test::saveScreenshot(*window(), "stock-photos-dropped");

    // The previewed photo's credit stands over the preview; a name holding markup shows as text.
    auto* credit = window()->findChild<SourceCreditLabel*>(QStringLiteral("pluff-source-credit"));
    ASSERT_NE(credit, nullptr);
    window()->resize(1400, 800);
    ASSERT_TRUE(test::runEventsUntil([&] { return credit->isVisible() && window()->preview()->width() > 500; }));
    test::runEventsFor(std::chrono::milliseconds(300)); // the pill settles where the pane's width puts it
    const QString shown = QTextDocumentFragment::fromHtml(credit->text()).toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Photo by "))) << shown.toStdString() << " in a pane " << window()->preview()->width() << " wide";
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" on Unsplash"))) << shown.toStdString();
    EXPECT_EQ(credit->text().count(QStringLiteral("href=")), 2);
    const ItemPtr& previewed = model.item();
    ASSERT_TRUE(previewed);
    SourceCredit hostile = *previewed->sourceCredit();
    hostile.photographer = "<b>Eve</b> <img src=x>";
    hostile.profileURL = "javascript:alert(1)";
    previewed->setSourceCredit(std::nullopt);
    applySourceCredits({{standardizedPath(*previewed->volatileURL()->originalURL()).string(), hostile}}, model.items());
    const QString escaped = QTextDocumentFragment::fromHtml(credit->text()).toPlainText();
    EXPECT_TRUE(escaped.contains(QStringLiteral("<b>Eve</b> <img src=x>"))) << escaped.toStdString();
    EXPECT_EQ(credit->text().count(QStringLiteral("href=")), 1) << "only the service's own link";
    EXPECT_FALSE(credit->text().contains(QStringLiteral("javascript")));
    const QRect pill = credit->geometry();
    EXPECT_EQ(pill.left(), 12);
    EXPECT_EQ(credit->parentWidget(), window()->preview());
    test::saveScreenshot(*window(), "credit-pill-with-markup");
}

// regression: the window opened at its default size whatever the screen (at scale factor 2 larger
// than it), and its size and place were never kept.
// regression: on a small screen (at twice the pixel density) the inspector's right edge was cut,
// the section arrows and "Replace existing files" beyond it, and the preview was left so narrow
// that its Before and After labels stacked over it.
TEST_F(Program, OnASmallScreenTheInspectorShowsWholeAndThePreviewKeepsRoom) {
    open({photoFixture(dir / "a.jpg", 1)});
    MainWindow* shown = window();
    // The room of a 1600 × 1000 screen at twice the pixel density, however this screen is.
    const QSize small(800, 470);
    const QRect available = shown->screen()->availableGeometry();
    if (available.width() < small.width() || available.height() < small.height())
        GTEST_SKIP() << "the screen is smaller than " << small.width() << " × " << small.height();
    shown->setMinimumSize(small);
    shown->resize(small);
    window()->sidePanel()->expandAllSections();
    test::settleLayout(*shown);
    const QImage picture = test::picture(*shown);
    test::saveScreenshot(*shown, "small-screen-window");

    // Every section's controls inside the inspector's visible part: the arrows, the last column
    // of every row, "Replace existing files" whole.
    QScrollArea* panel = window()->sidePanel();
    const QRect visible = panel->viewport()->rect();
    for (ActionHeader* header : panel->findChildren<ActionHeader*>()) {
        if (!header->isVisible()) continue;
        const QRect arrow(header->disclosureButton()->mapTo(panel->viewport(), QPoint()), header->disclosureButton()->size());
        EXPECT_GE(visible.right(), arrow.right()) << header->title().toStdString();
    }
    for (QCheckBox* box : panel->findChildren<QCheckBox*>()) {
        if (!box->isVisible()) continue;
        const QRect area(box->mapTo(panel->viewport(), QPoint()), box->size());
        EXPECT_GE(visible.right(), area.right()) << box->text().toStdString();
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString() << " is drawn whole";
        if (box->text() == QStringLiteral("Replace existing files")) {
            // Its text ends inside the panel, drawn against the card.
            const QRect drawn = test::inkBounds(picture, test::areaOf(picture, *shown, *box), 60);
            EXPECT_FALSE(drawn.isEmpty());
            EXPECT_LE(drawn.right(), test::areaOf(picture, *shown, *panel->viewport()).right());
        }
    }

    // The list and the inspector at no more than their least widths while the preview is short of
    // room; the preview gets the rest.
    const QList<int> sizes = window()->splitter()->sizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[0], window()->listColumn()->minimumWidth());
    EXPECT_EQ(sizes[2], window()->inspectorColumn()->minimumWidth());
    EXPECT_GE(sizes[1], small.width() - sizes[0] - sizes[2] - 2 * window()->splitter()->handleWidth() - 4);
    shown->setMinimumSize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    shown->placeOnScreen();
}

TEST_F(Program, TheWindowFitsItsScreenAndKeepsItsFrame) {
    MainWindow* first = window();
    const QRect available = first->screen()->availableGeometry();
    // As the program placed it (earlier tests may have moved it since).
    first->placeOnScreen();
    EXPECT_TRUE(available.contains(first->frameGeometry())) << first->frameGeometry().x() << "," << first->frameGeometry().y() << " " << first->frameGeometry().width() << "×" << first->frameGeometry().height() << " geometry " << first->geometry().x() << "," << first->geometry().y();
    test::saveScreenshot(*first, "window-on-its-screen");

    // Kept: a frame of another height than the default, where the window fits.
    const int spare = available.height() - 80 - first->minimumSize().height();
    if (spare > 40) {
        const QRect frame(available.left() + (first->geometry().left() - first->frameGeometry().left()),
                          available.top() + 40, first->minimumSize().width(), first->minimumSize().height() + spare / 2);
        first->setGeometry(frame);
        const QString key = QString::fromLatin1(MainWindow::frameKey);
        ASSERT_TRUE(test::runEventsUntil([&] {
            return UserDefaults::shared().value(key).toByteArray() == first->saveGeometry();
        }));

        // The next window the program opens takes the frame kept, within the room a window shown
        // for the first time leaves for a frame it does not know yet.
        MainWindow* second = program().scenes().newMainWindow();
        ASSERT_TRUE(test::runEventsUntil([&] { return second->isVisible(); }));
        const QRect a = second->geometry(), b = first->geometry();
        EXPECT_TRUE(std::abs(a.left() - b.left()) <= 8 && std::abs(a.top() - b.top()) <= 12 &&
                    std::abs(a.width() - b.width()) <= 8 && std::abs(a.height() - b.height()) <= 12)
            << a.x() << "," << a.y() << " " << a.width() << "×" << a.height() << " for " << b.x() << "," << b.y()
            << " " << b.width() << "×" << b.height();
        EXPECT_TRUE(available.contains(second->frameGeometry()));
        second->close();
        ASSERT_TRUE(test::runEventsUntil([&] { return program().scenes().mainWindows().size() == 1; }));
    }

    // A frame kept from a larger screen is fitted into this one.
    first->resize(available.width() * 2, available.height() * 2);
    first->placeOnScreen();
    EXPECT_TRUE(available.contains(first->frameGeometry()));
    first->resize(MainWindow::defaultWidth, MainWindow::defaultHeight);
    first->placeOnScreen();
}

// The pack editor as a user reaches it: an installed pack opened by its address, an effect renamed
// in the inspector, Ctrl+S writing the pack's own file, and that file opening with the new name.
TEST_F(Program, ThePackEditorRenamesAnEffectOfAnInstalledPackAndSavesItWithCtrlS) {
    test::InstalledFakeKeyring keyring;
    auto pack = test::makePack("Editor Looks", {"Warm", "Cool"});
    const fs::path packFile = dir / "Editor Looks.pluffEffectPack";
    pack->save(packFile);
    program().handOver({QString::fromStdString(packFile.string())}, {});
    std::shared_ptr<PluffPack> installed;
    ASSERT_TRUE(test::runEventsUntil([&] { return (installed = EffectsController::shared().pack(pack->id())) != nullptr; },
                                     std::chrono::seconds(30)));
    ASSERT_TRUE(installed->packURL());
    installed->addTextures({std::make_shared<Texture>("Dust", "dust.png")});

    // The address as the command line hands it over (`pluff zorizuze://effect-pack-editor/<id>`).
    EXPECT_EQ(program().handOver({}, {packEditorLink(pack->id())}), 1);
    PackEditor* editor = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PackEditor*>(widget); found && found->isVisible()) editor = found;
        return editor != nullptr;
    }));
    EXPECT_EQ(editor->windowTitle(), "Editor Looks - Settings");
    program().handOver({}, {packEditorLink(pack->id())});
    int editors = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<PackEditor*>(widget) && widget->isVisible()) ++editors;
    EXPECT_EQ(editors, 1);

    QListWidget* sidebar = editor->sidebar();
    QListWidgetItem* warm = sidebar->findItems("Warm", Qt::MatchExactly).value(0);
    ASSERT_TRUE(warm);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::NoModifier, sidebar->visualItemRect(warm).center());
    ASSERT_EQ(editor->page(), PackEditor::Page::effect);
    QLineEdit* name = editor->inspector()->nameField();
    QTest::mouseDClick(name, Qt::LeftButton);
    name->selectAll();
    QTest::keyClicks(name, "Sunset");
    EXPECT_EQ(editor->windowTitle(), "Editor Looks - Sunset");
    test::saveScreenshot(*editor, "pack-editor-effect");

    editor->activateWindow();
    ASSERT_TRUE(test::runEventsUntil([&] { return QApplication::activeWindow() == editor; }));
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    const auto reopened = PluffPack::open(*installed->packURL(), PackLocation::installed);
    std::set<std::string> names;
    for (const auto& effect : reopened->effects()) names.insert(effect->name());
    EXPECT_EQ(names, (std::set<std::string>{"Sunset", "Cool"}));
    EXPECT_EQ(reopened->textures()->textures().size(), 1u);

    QListWidgetItem* textures = sidebar->findItems("Textures", Qt::MatchExactly).value(0);
    ASSERT_TRUE(textures);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::NoModifier, sidebar->visualItemRect(textures).center());
    EXPECT_EQ(editor->windowTitle(), "Editor Looks - 1 Texture");
    test::saveScreenshot(*editor, "pack-editor-textures");
    editor->close();
}

// The look assistant panel in the program: a key saved in the panel, reference photos dropped on
// it, then a brief planned and built into a new pack of two looks by the scripted service.
TEST_F(Program, TheLookAssistantPanelPlansAndBuildsANewPackOfTwoLooks) {
    const auto* realKeyring = RealKeyringRun::running();
    if (qEnvironmentVariableIsSet("PLUFF_TEST_REAL_KEYRING") && (!realKeyring || !realKeyring->problem().empty()))
        GTEST_SKIP() << (realKeyring ? realKeyring->problem() : std::string("no keyring"));
    std::optional<test::InstalledFakeKeyring> fakeKeyring;
    if (!realKeyring) fakeKeyring.emplace();
    std::vector<std::string> replies{
        JSONValue{{"name", "Evenings"}, {"subtitle", "City light after dark."}, {"style", "Warm and soft."},
                  {"looks", {{{"name", "Dusk"}, {"description", "Warm amber."}, {"difference", "Warmest."}},
                             {{"name", "Neon"}, {"description", "Cool teal."}, {"difference", "Coolest."}}}}}
            .dump(),
        JSONValue{{"name", "Dusk"}, {"summary", "s"}, {"notes", "Warm."}, {"done", true},
                  {"steps", {R"({"exposure":{"ev":0.4}})"}}}
            .dump(),
        JSONValue{{"name", "Neon"}, {"summary", "s"}, {"notes", "Cool."}, {"done", true},
                  {"steps", {R"({"colorControls":{"brightness":0,"contrast":1.2,"saturation":0.6}})"}}}
            .dump()};
    std::size_t next = 0;
    test::FakeHttpServer server([&](const test::HttpRequest&) {
        JSONValue body = {{"content", JSONValue::array({textBlock(replies.at(std::min(next++, replies.size() - 1)))})},
                          {"usage", {{"input_tokens", 100}, {"output_tokens", 20}}}};
        test::HttpResponse answer;
        answer.body = QByteArray::fromStdString(body.dump());
        return std::optional(answer);
    });
    UserDefaults& defaults = UserDefaults::shared();
    defaults.setValue(messagesBaseURLKey, server.baseURL());
    defaults.setValue("PackEditorAI.showPanel", true);
    defaults.setValue("PackEditorAI.correctionRounds", 0);
    defaults.setValue("PackEditorAI.consistencyPass", false);
    defaults.setValue("PackEditorAI.makesPack", false);

    auto pack = test::makePack("Studio Looks", {"Warm"});
    const fs::path packFile = dir / "Studio Looks.pluffEffectPack";
    pack->save(packFile);
    program().handOver({QString::fromStdString(packFile.string())}, {});
    ASSERT_TRUE(test::runEventsUntil([&] { return EffectsController::shared().pack(pack->id()) != nullptr; },
                                     std::chrono::seconds(30)));
    program().handOver({}, {packEditorLink(pack->id())});
    PackEditor* editor = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PackEditor*>(widget); found && found->isVisible()) editor = found;
        return editor != nullptr;
    }));
    editor->resize(1280, 1000);
    QListWidget* sidebar = editor->sidebar();
    QListWidgetItem* general = sidebar->findItems("General", Qt::MatchExactly).value(0);
    ASSERT_TRUE(general);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::NoModifier, sidebar->visualItemRect(general).center());
    auto* panel = editor->findChild<LookAssistantPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->isVisible());

    QTest::keyClicks(panel->keyField(), "sk-ant-program-test");
    panel->saveKeyButton()->click();
    EXPECT_EQ(readAPIKey(), QStringLiteral("sk-ant-program-test"));
    panel->dropFiles({photoFixture(dir / "p1.jpg", 1), photoFixture(dir / "p2.jpg", 2)});
    LookAssistant& assistant = editor->lookAssistant();
    ASSERT_TRUE(test::runEventsUntil([&] { return assistant.photos().size() == 2; }));

    panel->packSwitch()->click();
    PackSection* section = panel->packSection();
    QTest::keyClicks(section->briefField(), "City evenings, warm to cool.");
    emit section->targetPicker()->activated(1);
    ASSERT_TRUE(section->planButton()->isEnabled());
    section->planButton()->click();
    ASSERT_TRUE(test::runEventsUntil([&] { return section->buildButton()->isVisible(); }));
    EXPECT_EQ(section->buildButton()->text(), "Build 2 looks");
    section->buildButton()->click();
    PackGenerator& generator = assistant.packGenerator();
    ASSERT_TRUE(test::runEventsUntil([&] { return !generator.looks().empty() && !generator.isBuilding(); },
                                     std::chrono::seconds(30)));
    EXPECT_EQ(generator.status(), "Built 2 of 2 looks");
    EXPECT_EQ(server.requests().size(), 3u);
    for (const auto& request : server.requests()) EXPECT_EQ(request.headers.value("x-api-key"), "sk-ant-program-test");

    // The window now edits the new pack, listing both looks with their icons.
    ASSERT_TRUE(editor->model().pack());
    EXPECT_NE(editor->model().pack()->id(), pack->id());
    EXPECT_EQ(editor->model().pack()->name(), "Evenings");
    ASSERT_TRUE(test::runEventsUntil([&] { return !sidebar->findItems("Neon", Qt::MatchExactly).isEmpty(); }));
    for (const char* name : {"Dusk", "Neon"}) EXPECT_EQ(sidebar->findItems(name, Qt::MatchExactly).size(), 1) << name;
    ASSERT_EQ(editor->model().pack()->effects().size(), 2u);
    for (const auto& effect : editor->model().pack()->effects()) {
        ASSERT_TRUE(effect->icon()) << effect->name();
        EXPECT_EQ(effect->icon()->size(), (PixelSize{256, 256}));
    }
    EXPECT_TRUE(EffectsController::shared().pack(editor->model().pack()->id()));
    ASSERT_TRUE(test::runEventsUntil([&] { return editor->findChild<LookAssistantPanel*>() != nullptr; }));
    test::saveScreenshot(*editor, "look-assistant-pack-mode");

    panel = editor->findChild<LookAssistantPanel*>();
    panel->effectSwitch()->click();
    test::runEventsFor(std::chrono::milliseconds(300));
    test::saveScreenshot(*editor, "look-assistant-effect-mode");
    defaults.setValue("PackEditorAI.showPanel", false);

    // The new pack was never saved: closing asks, and not saving it lets it go.
    const std::string made = editor->model().pack()->id();
    bool asked = false;
    test::answerMessageBox(QString::fromLatin1(saveBeforeClosingQuestionName), QStringLiteral("Don’t Save"),
                           [&](QMessageBox&) { asked = true; });
    editor->close();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(EffectsController::shared().pack(made));
}

// regression: after the first export asked for a folder, Save To still said "Choose Folder" while
// later exports went to the folder chosen.
TEST_F(Program, SaveToNamesTheFolderTheFirstExportAskedFor) {
    changeSettings([](ProcessParams& settings) {
        settings.exportParams.saveToOriginalFolder = false;
        settings.exportParams.exportFolderBookmark.clear();
    });
    UserDefaults::shared().setValue(QStringLiteral("inspectorSectionExpanded.Location"), true);
    open({photoFixture(dir / "a.jpg", 1), photoFixture(dir / "b.jpg", 2)});
    const fs::path out = dir / "Holiday Exports";
    fs::create_directories(out);
    auto* destination = window()->findChild<DestinationMenuButton*>(QStringLiteral("pluff-destination-menu"));
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->title(), QStringLiteral("Choose Folder"));

    QPushButton* button = window()->exportBar()->saveButton();
    ASSERT_TRUE(test::runEventsUntil([&] { return button->isEnabled(); }, std::chrono::seconds(30)));
    button->click();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(test::runEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) panel = dialog;
        return panel != nullptr;
    }));
    panel->setDirectory(QString::fromStdString(out.string()));
    panel->selectFile(QString::fromStdString(out.string()));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(out / "a.jpg") && fs::exists(out / "b.jpg"); },
                                     std::chrono::seconds(30)));
    EXPECT_TRUE(test::runEventsUntil([&] { return destination->title().endsWith(QStringLiteral("Holiday Exports")); }))
        << destination->title().toStdString();
    test::saveScreenshot(*window(), "save-to-after-first-export");
}

// regression: with "Same Folder as Original", a/pic.jpg and b/pic.jpg were listed as pic.jpg and
// pic-2.jpg and written as a/pic-1.jpg and b/pic-1.jpg: the list made names unique over all its
// folders and knew nothing of the originals and earlier outputs the export steps around.
TEST_F(Program, BesideTheOriginalsTheListShowsTheNamesTheExportWrites) {
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(dir / folder);
        FolderAccessStore::shared().recordGrant(makeBookmark(dir / folder), dir / folder);
    }
    photoFixture(dir / "a" / "pic-1.jpg", 5); // an earlier output, not in the list
    open({photoFixture(dir / "a" / "pic.jpg", 1), photoFixture(dir / "b" / "pic.jpg", 2),
          photoFixture(dir / "b" / "pic.png", 3), photoFixture(dir / "b" / "sky.png", 4)});
    changeSettings([](ProcessParams& settings) {
        settings.compression.format = CompressionFormat::jpeg;
        settings.exportParams.saveToOriginalFolder = true;
        settings.exportParams.originalSubfolder.clear();
        settings.exportParams.overwrite = false;
    });
    ImageListView& list = *window()->imageList();
    const auto shownNames = [&] {
        list.refreshNow();
        std::map<std::string, std::string> names; // original → listed name
        for (const ImageListRow& row : list.rows()) {
            const fs::path original = *row.item->volatileURL()->persistentOriginalURL();
            names[original.parent_path().filename().string() + "/" + original.filename().string()] =
                list.shownName(row).toStdString(); // as its tile draws it
        }
        return names;
    };
    using Names = std::map<std::string, std::string>;
    EXPECT_EQ(shownNames(), (Names{{"a/pic.jpg", "pic-2.jpg"}, {"b/pic.jpg", "pic-1.jpg"}, {"b/pic.png", "pic-2.jpg"},
                                   {"b/sky.png", "sky.jpg"}}));
    test::saveScreenshot(*window(), "names-beside-the-originals");

    window()->exportBar()->exportStart().exportAllItems(loadStoredSettings(UserDefaults::shared()));
    for (const char* written : {"a/pic-2.jpg", "b/pic-1.jpg", "b/pic-2.jpg", "b/sky.jpg"})
        ASSERT_TRUE(test::runEventsUntil([&] { return fs::exists(dir / written); }, std::chrono::seconds(30))) << written;
    ASSERT_TRUE(test::runEventsUntil([] { return !Model::shared().exportController().busy(); }));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a"), fs::directory_iterator()), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "b"), fs::directory_iterator()), 6);
    // The next export steps around these as well: the list says where it will write.
    EXPECT_EQ(shownNames(), (Names{{"a/pic.jpg", "pic-3.jpg"}, {"b/pic.jpg", "pic-3.jpg"}, {"b/pic.png", "pic-2-1.jpg"},
                                   {"b/sky.png", "sky-1.jpg"}}));
}

// regression: texts were cut with room to spare ("Remove All Metadat", "Same Fol…Original") and
// list names lost their ends, where a rename shows.
TEST_F(Program, NamesAndChoicesShowWholeWhereTheyFit) {
    changeSettings([](ProcessParams& settings) {
        settings.exportParams.saveToOriginalFolder = true;
        settings.metadata.setMode(MetadataMode::removeAll);
    });
    for (const char* section : {"Location", "Metadata"})
        UserDefaults::shared().setValue(QStringLiteral("inspectorSectionExpanded.") + QLatin1String(section), true);
    open({photoFixture(dir / "tiny.jpg", 1), photoFixture(dir / "Harbour at dawn, long exposure from the pier.jpg", 2)});
    auto* destination = window()->findChild<DestinationMenuButton*>(QStringLiteral("pluff-destination-menu"));
    ASSERT_TRUE(destination);
    ASSERT_TRUE(test::runEventsUntil([&] { return destination->isVisible(); }));
    EXPECT_EQ(destination->title(), QStringLiteral("Same Folder as Original"));
    // Where the column is too narrow, the destination is shortened in its middle and a choice at
    // its end, never cut mid-letter.
    const QString title = destination->shownTitle();
    EXPECT_TRUE(title == destination->title() ||
                (title.contains(QChar(0x2026)) && title.startsWith(QStringLiteral("Same")) &&
                 title.endsWith(QStringLiteral("Original"))))
        << title.toStdString();

    bool sawMetadata = false;
    for (auto* picker : window()->sidePanel()->findChildren<InspectorPicker*>()) {
        if (!picker->isVisible()) continue;
        sawMetadata = sawMetadata || picker->currentText() == QStringLiteral("Remove All Metadata");
        const QString shown = picker->shownText();
        EXPECT_TRUE(shown == picker->currentText() ||
                    (shown.endsWith(QChar(0x2026)) && picker->currentText().startsWith(shown.chopped(1))))
            << shown.toStdString();
    }
    EXPECT_TRUE(sawMetadata);
    test::saveScreenshot(*window(), "names-and-choices");

    // The list: a short name whole, a long one cut in its middle so that its end still shows.
    ImageListView* list = window()->imageList();
    list->refreshNow();
    for (const ImageListRow& row : list->rows()) {
        const QString shown = list->shownName(row);
        const QString name = QString::fromStdString(row.uniqueName.value_or(""));
        if (name.startsWith(QLatin1String("tiny"))) EXPECT_EQ(shown, name);
        else {
            EXPECT_NE(shown, name) << "too long for its tile";
            // Beside its original the export steps around it: "…pier-1.jpg".
            EXPECT_TRUE(shown.endsWith(QStringLiteral("pier-1.jpg"))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Har"))) << shown.toStdString();
        }
    }
}

// regression: "3 images couldn’t be added" named none of them.
// regression: the names of the files shared one line shortened in its middle, so that a name
// lost its end and extension ("not…pg").
TEST_F(Program, TheImportFailureToastNamesTheFilesItCouldNotAdd) {
    // Whichever three come first, at least two of them are too long for the toast.
    std::vector<fs::path> files{photoFixture(dir / "good.jpg", 1)};
    for (const std::string name : {std::string("notimage2.jpg"), std::string("IMG_20240612_183012_exported_from_the_phone_gallery_share_sheet.jpg"),
                                   std::string("IMG_20240612_183013_exported_from_the_phone_gallery_share_sheet.heic"),
                                   std::string("IMG_20240612_183014_exported_from_the_phone_gallery_share_sheet.jpg"),
                                   std::string("IMG_20240612_183015_exported_from_the_phone_gallery_share_sheet.webp")}) {
        files.push_back(dir / name);
        test::writeFile(files.back(), name.ends_with(".webp") ? std::string() : std::string("not a picture"));
    }
    QStringList paths;
    for (const auto& file : files) paths << QString::fromStdString(file.string());
    program().handOver(paths, {});
    NoticeToasts* toasts = window()->noticeToasts();
    ASSERT_TRUE(test::runEventsUntil([&] { return toasts->failureNames()->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(toasts->failureText()->text(), QStringLiteral("5 images couldn’t be added"));
    // The first three named, and how many more.
    const QString names = test::toolTipShows(toasts->failureNames()->toolTip());
    EXPECT_TRUE(names.endsWith(QStringLiteral(" and 2 more"))) << names.toStdString();
    EXPECT_EQ(names.count(QChar(0x201C)), 3) << names.toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("good.jpg")));
    // One a line, each inside the toast; a name too long for it keeps its end and extension.
    const QStringList shown = toasts->failureNames()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 4) << toasts->failureNames()->text().toStdString();
    EXPECT_EQ(shown.back(), QStringLiteral("and 2 more"));
    const QFontMetrics metrics = toasts->failureNames()->fontMetrics();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(shown[i].startsWith(QChar(0x201C)) && shown[i].endsWith(QChar(0x201D))) << shown[i].toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown[i]), toasts->failureNames()->width()) << shown[i].toStdString();
        EXPECT_TRUE(names.contains(shown[i]) || shown[i].contains(QChar(0x2026))) << shown[i].toStdString();
    }
    if (names.contains(QStringLiteral("“notimage2.jpg”"))) EXPECT_TRUE(shown.contains(QStringLiteral("“notimage2.jpg”")));
    int shortened = 0;
    for (int i = 0; i < 3; ++i) {
        if (!shown[i].contains(QChar(0x2026))) continue;
        ++shortened;
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral("“IMG_2024"))) << shown[i].toStdString();
        // The end of the name and its extension stay.
        EXPECT_TRUE(shown[i].endsWith(QStringLiteral("sheet.jpg”")) || shown[i].endsWith(QStringLiteral("sheet.heic”")) ||
                    shown[i].endsWith(QStringLiteral("sheet.webp”")))
            << shown[i].toStdString();
    }
    EXPECT_GE(shortened, 2) << "the long names are shortened in their middle";
    EXPECT_TRUE(window()->listColumn()->rect().contains(toasts->geometry()));

    // The picture: the names' lines drawn inside the toast, one below the other.
    const QImage picture = test::picture(*window());
    test::saveScreenshot(*window(), "import-failure-names");
    const QRect area = test::areaOf(picture, *window(), *toasts->failureNames());
    const QRect ink = test::inkBounds(picture, area, 40);
    EXPECT_GE(ink.height(), 3 * metrics.height() * picture.devicePixelRatio()) << "four lines of names";
    QTest::mouseClick(toasts->findChild<QWidget*>(QStringLiteral("pluff-import-failure-toast")), Qt::LeftButton);
    EXPECT_TRUE(test::runEventsUntil([&] { return !toasts->isVisible(); }));
}

// regression: the program's crash reports and update check went to do-nothing stand-ins, and
// Check for Updates… without a feed did nothing visible.
TEST_F(Program, CrashReportsAreOnAndCheckForUpdatesSaysWhyItCannot) {
    struct sigaction installed {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &installed), 0);
    EXPECT_NE(reinterpret_cast<void*>(installed.sa_handler), reinterpret_cast<void*>(SIG_DFL))
        << "the crash report handler is installed";
    EXPECT_TRUE(dynamic_cast<CrashReports*>(program().services().crashReporter.get()));

    UserDefaults::shared().remove(QStringLiteral("updateFeedURL"));
    QAction* check = menuAction(QStringLiteral("Check for Updates…"));
    ASSERT_TRUE(check);
    QMessageBox* said = nullptr;
    // The message box is modal: it is read and closed from the event loop it runs.
    QTimer::singleShot(0, [&] {
        test::runEventsUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) said = box;
            return said != nullptr;
        });
        if (!said) return;
        EXPECT_TRUE(said->text().contains(QStringLiteral("Updates aren’t set up in this build."))) << said->text().toStdString();
        test::saveScreenshot(*said, "updates-not-set-up");
        said->accept();
    });
    check->trigger();
    EXPECT_TRUE(test::runEventsUntil([&] { return said != nullptr; }));
}

} // namespace
} // namespace pluff
