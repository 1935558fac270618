// The window program started as main() starts it, on the files given, with the moments a user
// sees printed as they happen: bench/window-speed.sh runs it a few times and takes medians.
//
// Every figure comes from the window itself: the preview pane's paint events (what it drew and
// for which render), its after label as drawn, and the list's rows. Times are milliseconds from
// the process's start (launch) or from the settings change (a change), one "name value" line each.
//
//   window_speed_tool [--changes] [--browse] FILE...
//     launch    window shown, the images listed and one current, first preview pixels (and whether they were the list thumbnail or
//               the before picture), first after picture, after size shown, every list size
//     --changes format and quality changes made through the inspector's Format section, each
//               once the window is quiet: after picture drawn, after size shown (a forecast
//               counts), list sizes, list sizes all exact
//     --browse  selects every image in turn, waiting for its after size
//   then the peak and current resident memory (VmHWM, VmRSS) in megabytes.
//
//   window_speed_tool --batch [--export-to FOLDER] FILE...
//     a large drop on the running window: the longest time the window did not answer a posted
//     event (its event loop's longest gap) from the drop until every size is shown, and when that
//     gap began, the time until every image is listed and until every size is shown (exact), the
//     peak memory, and the memory once Remove All has emptied the list and the work has ended (and
//     the longest time the window did not answer until then). With --export-to, an export of every
//     image into FOLDER starts as soon as every image is listed, while the sizes
//     are still being estimated: its time, and how many full-size encodes ran in all.

#include "Pluff/App/Widgets/ApplicationSetup.h"
#include "Pluff/App/Widgets/ExportBar.h"
#include "Pluff/Estimates/ImageListSizeEstimator.h"
#include "Pluff/Model/ExportStart.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "PluffCore/Base/Log.h"
#include "Pluff/App/Widgets/MainWindow.h"
#include "Pluff/App/Widgets/ProgramStart.h"
#include "Pluff/App/Widgets/Scenes.h"
#include "Pluff/ImageList/Widgets/ImageListView.h"
#include "Pluff/Inspector/StoredSettings.h"
#include "Pluff/Inspector/Widgets/SidebarAdjustments.h"
#include "Pluff/Inspector/Widgets/SidebarCompress.h"
#include "Pluff/Interface/Widgets/InspectorControls.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Preview/Widgets/ImagePreviewPane.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"
#include "Pluff/Runtime/Logging.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "Pluff/Runtime/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace pluff {
namespace {

using Clock = std::chrono::steady_clock;

// When the process started, on the steady clock (the kernel counts it in clock ticks).
Clock::time_point processStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {}
    const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double since = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9 - started;
    return Clock::now() - std::chrono::microseconds(std::llround(std::max(since, 0.0) * 1e6));
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const std::string& name, double value) {
    std::printf("%s %.0f\n", name.c_str(), value);
    std::fflush(stdout);
}

double memoryMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024;
    return 0;
}

// The preview pane's paint events, with what each drew: watched around the pane's own painting.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(ImagePreviewPane& pane) : m_pane(pane) { pane.installEventFilter(this); }

    struct Paint {
        bool item = false;           // an image shown
        bool before = false;         // the before picture loaded (not only the list thumbnail)
        bool after = false;          // an after picture of the shown item
        qint64 afterKey = 0;         // which one
        long long generation = 0;    // the render generation at the time
        bool sizeShown = false;      // the after label shows a size, not busy
        std::optional<CompressionFormat> format;
    };
    std::function<void(const Paint&)> painted;

    Paint now() const {
        const PreviewRenderState& state = m_pane.renderState();
        Paint paint;
        const auto& item = state.shownItem();
        paint.item = bool(item);
        if (!item) return paint;
        paint.before = state.originalItemID() == item->id() && state.original();
        paint.after = state.isRenderCurrent(*item) && state.rendered();
        if (paint.after) paint.afterKey = state.rendered()->cacheKey();
        paint.generation = state.renderGeneration();
        paint.format = state.renderedFormat();
        const auto& label = m_pane.drawnAfterLabel();
        paint.sizeShown = label && !label->label.busy && paint.after && state.renderedSize() &&
                          !state.awaitingSize() &&
                          std::any_of(label->label.segments.begin(), label->label.segments.end(), [&](const QString& s) {
                              return s == QString::fromStdString(*state.renderedSize()) ||
                                     s.startsWith(QString::fromStdString(*state.renderedSize()));
                          });
        return paint;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_pane || event->type() != QEvent::Paint) return false;
        // Drawn first, so that the moment counted is when the pixels are there.
        static_cast<QObject&>(m_pane).event(event);
        if (painted) painted(now());
        return true;
    }

private:
    ImagePreviewPane& m_pane;
};

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(180)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > std::chrono::milliseconds(limit).count()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Every row shows a size for the settings in use; `exact`: none of them a quick forecast. The rows
// as the list last refreshed them: a refresh here would be work of the bench on the window's thread.
bool listShowsCurrentSizes(ImageListView& list, bool exact = false) {
    return !list.rows().empty() && std::all_of(list.rows().begin(), list.rows().end(), [exact](const ImageListRow& row) {
        return row.estimate && row.estimateIsCurrent && (!exact || !row.estimate->forecast);
    });
}

struct Change {
    std::string name;
    std::function<void(SidebarCompress&)> make;
    CompressionFormat format;
};

void chooseFormat(SidebarCompress& section, CompressionFormat format) {
    emit section.formatPicker()->selectionChosen(QVariant(int(format)));
}

// The event loop's longest gap while it runs: a timer every 10 ms, the longest time between two
// of its turns.
class AnswerWatch {
public:
    AnswerWatch() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 gap = m_since.restart();
            if (gap > m_longest) {
                m_longest = gap;
                m_longestAt = m_started.elapsed() - gap;
            }
        });
        m_since.start();
        m_started.start();
        m_tick.start();
    }
    qint64 longest() const { return m_longest; }
    // When the longest gap began, in milliseconds after the watch started.
    qint64 longestAt() const { return m_longestAt; }

private:
    QTimer m_tick;
    QElapsedTimer m_since, m_started;
    qint64 m_longest = 0, m_longestAt = 0;
};

// How many full-size encodes ran: the encoder's debug lines for pictures of at least `pixels`.
std::atomic<long long>& fullEncodes() {
    static std::atomic<long long> count{0};
    return count;
}
void countFullEncodes(long long pixels) {
    setLogLevel(LogLevel::debug);
    setLogSink([pixels](LogLevel level, std::string_view, std::string_view category, std::string_view message) {
        static const std::string prefix = "Rendered and encoded ";
        if (category == "Encoding" && message.starts_with(prefix)) {
            const std::string size(message.substr(prefix.size(), message.find(' ', prefix.size()) - prefix.size()));
            const auto times = size.find("×");
            if (times != std::string::npos &&
                std::stoll(size.substr(0, times)) * std::stoll(size.substr(times + std::string("×").size())) >= pixels)
                ++fullEncodes();
        }
        if (level >= LogLevel::error) std::fprintf(stderr, "[%.*s] %.*s\n", int(category.size()), category.data(),
                                                  int(message.size()), message.data());
    });
}

// A large drop: see the header. Answers the exit status.
int runBatch(Model& model, MainWindow& window, std::size_t count, const std::optional<std::string>& exportFolder,
             Clock::time_point dropped) {
    ImageListView& list = *window.imageList();
    AnswerWatch watch;
    if (!runUntil([&] { return model.items().size() == count && model.importControllers().empty(); },
                  std::chrono::seconds(3600))) {
        std::fprintf(stderr, "batch: only %zu of %zu images were listed\n", model.items().size(), count);
        return 1;
    }
    print("batch.all-listed", millisecondsSince(dropped));
    std::optional<Clock::time_point> exportStarted;
    if (exportFolder) {
        ProcessParams settings = loadStoredSettings(UserDefaults::shared());
        settings.exportParams.saveToOriginalFolder = false;
        settings.exportParams.exportFolderBookmark = makeBookmark(*exportFolder);
        storeSettings(UserDefaults::shared(), settings);
        const long long before = fullEncodes();
        exportStarted = Clock::now();
        window.exportBar()->exportStart().exportAllItems(settings);
        ExportController& exports = model.exportController();
        runUntil([&] { return exports.busy(); }, std::chrono::seconds(60));
        if (!runUntil([&] { return !exports.busy(); }, std::chrono::seconds(3600)))
            std::fprintf(stderr, "batch: the export did not end\n");
        print("batch.export", millisecondsSince(*exportStarted));
        print("batch.export-encodes", double(fullEncodes() - before));
    }
    if (!runUntil([&] { return listShowsCurrentSizes(list, true); }, std::chrono::seconds(3600)))
        std::fprintf(stderr, "batch: the sizes did not all come\n");
    print("batch.all-sizes", millisecondsSince(dropped));
    print("batch.longest-unanswered", double(watch.longest()));
    print("batch.longest-unanswered-began", double(watch.longestAt()));
    if (exportFolder) print("batch.encodes", double(fullEncodes()));
    print("batch.peak-mb", memoryMegabytes("VmHWM:"));
    print("batch.rss-mb", memoryMegabytes("VmRSS:"));

    // Remove All, then the memory once the work it stopped has ended.
    model.removeAllItems(false);
    ImageListSizeEstimator& estimator = ImageListSizeEstimator::shared();
    runUntil([&] {
        return estimator.estimatingIDs().empty() && OperationQueue::estimates().operationCount() == 0 &&
               OperationQueue::thumbnails().operationCount() == 0 && OperationQueue::background().operationCount() == 0;
    });
    const Clock::time_point removed = Clock::now();
    runUntil([&] { return millisecondsSince(removed) > 2000; });
    print("batch.after-remove-all-mb", memoryMegabytes("VmRSS:"));
    print("batch.longest-unanswered-to-remove-all-end", double(watch.longest()));
    return 0;
}

} // namespace
} // namespace pluff

int main(int argc, char** argv) {
    using namespace pluff;
    const Clock::time_point launch = processStart();
    bool changes = false, browse = false, batch = false;
    std::optional<std::string> exportFolder;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--changes") changes = true;
        else if (argument == "--browse") browse = true;
        else if (argument == "--batch") batch = true;
        else if (argument == "--export-to" && i + 1 < argc) exportFolder = QFileInfo(argv[++i]).absoluteFilePath().toStdString();
        else files << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--changes] [--browse] FILE...\n       %s --batch [--export-to FOLDER] FILE...\n",
                     argv[0], argv[0]);
        return 2;
    }

    installAppLogSink();
    QApplication app(argc, argv);
    configureApplication(app);
    print("main", millisecondsSince(launch) - 0); // the time to main() and the application object
    // Not the first launch: no Welcome window over the main window.
    UserDefaults::shared().write(launchCountKey, 3);

    ProgramStart start;
    if (!batch) start.files = files;
    const auto delegate = startProgram(std::move(start));
    // The steps before the preview: the images listed, one of them current.
    Model& model = Model::shared();
    bool listed = batch, allListed = batch, current = batch; // a batch has figures of its own
    QObject::connect(&model, &Model::itemsChanged, &app, [&] {
        if (!listed && !model.items().empty()) print("launch.first-listed", millisecondsSince(launch)), listed = true;
        if (!allListed && model.items().size() == std::size_t(files.size()))
            print("launch.all-listed", millisecondsSince(launch)), allListed = true;
    });
    QObject::connect(&model, &Model::itemChanged, &app, [&] {
        if (!current && model.item()) print("launch.current-image", millisecondsSince(launch)), current = true;
    });

    MainWindow* window = nullptr;
    if (!runUntil([&] {
            const auto windows = delegate->scenes().mainWindows();
            window = windows.empty() ? nullptr : windows.front();
            return window && window->isVisible();
        })) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    print("launch.window-shown", millisecondsSince(launch));
    if (batch) {
        // Dropped on the window that is up: what a user meets.
        countFullEncodes(3000000); // the photos of bench/window-speed.sh are of 4 megapixels
        const Clock::time_point dropped = Clock::now();
        delegate->handOver(files, {});
        const int status = runBatch(model, *window, std::size_t(files.size()), exportFolder, dropped);
        for (QWidget* top : QApplication::topLevelWidgets()) top->close();
        finishBackgroundWork();
        return status;
    }
    ImagePreviewPane& pane = *window->preview();
    ImageListView& list = *window->imageList();
    PaintWatch watch(pane);

    // Launch: the first preview pixels, the first after picture, its size, every list size.
    std::optional<double> firstPixels, firstBefore, firstAfter, sizeShown;
    watch.painted = [&](const PaintWatch::Paint& paint) {
        if (paint.item && !firstPixels) {
            firstPixels = millisecondsSince(launch);
            print(paint.before ? "launch.first-preview(before-picture)" : "launch.first-preview(thumbnail)", *firstPixels);
            print("launch.first-preview", *firstPixels);
        }
        if (paint.before && !firstBefore) print("launch.before-picture", *(firstBefore = millisecondsSince(launch)));
        if (paint.after && !firstAfter) print("launch.after-picture", *(firstAfter = millisecondsSince(launch)));
        if (paint.sizeShown && !sizeShown) print("launch.after-size", *(sizeShown = millisecondsSince(launch)));
    };
    if (!runUntil([&] { return sizeShown.has_value(); })) std::fprintf(stderr, "launch: no after size\n");
    if (runUntil([&] { return listShowsCurrentSizes(list); })) print("launch.list-sizes", millisecondsSince(launch));
    else std::fprintf(stderr, "launch: the list sizes did not come\n");
    print("launch.peak-mb", memoryMegabytes("VmHWM:"));
    print("launch.rss-mb", memoryMegabytes("VmRSS:"));

    if (changes) {
        auto* section = window->findChild<SidebarCompress*>();
        if (!section) {
            std::fprintf(stderr, "no Format section in the inspector\n");
            return 1;
        }
        const auto quality = [](double value) {
            return [value](SidebarCompress& s) { emit s.qualitySlider()->valueMoved(value); };
        };
        const auto format = [](CompressionFormat f) { return [f](SidebarCompress& s) { chooseFormat(s, f); }; };
        // From the stored JPEG default: a quality step, other formats, back to JPEG.
        chooseFormat(*section, CompressionFormat::jpeg);
        runUntil([&] { return listShowsCurrentSizes(list) && watch.now().sizeShown; });
        const std::vector<Change> steps{
            {"jpeg-quality", quality(0.55), CompressionFormat::jpeg},
            {"webp-format", format(CompressionFormat::webp), CompressionFormat::webp},
            {"webp-quality", quality(0.7), CompressionFormat::webp},
            {"avif-format", format(CompressionFormat::avif), CompressionFormat::avif},
            {"avif-quality", quality(0.5), CompressionFormat::avif},
            {"png-format", format(CompressionFormat::png), CompressionFormat::png},
            {"jpeg-format", format(CompressionFormat::jpeg), CompressionFormat::jpeg},
        };
        for (const Change& step : steps) {
            const PaintWatch::Paint before = watch.now();
            const Clock::time_point changed = Clock::now();
            std::optional<double> picture, size;
            watch.painted = [&](const PaintWatch::Paint& paint) {
                const bool newRender = paint.generation > before.generation;
                if (!picture && paint.after && paint.afterKey != before.afterKey && newRender)
                    print("change." + step.name + ".after-picture", *(picture = millisecondsSince(changed)));
                if (!size && newRender && paint.sizeShown && paint.format == step.format)
                    print("change." + step.name + ".after-size", *(size = millisecondsSince(changed)));
            };
            step.make(*section);
            if (!runUntil([&] { return size.has_value(); }))
                std::fprintf(stderr, "%s: no after size\n", step.name.c_str());
            if (runUntil([&] { return listShowsCurrentSizes(list); }))
                print("change." + step.name + ".list-sizes", millisecondsSince(changed));
            if (runUntil([&] { return listShowsCurrentSizes(list, true); }))
                print("change." + step.name + ".list-exact-sizes", millisecondsSince(changed));
        }
        watch.painted = {};
        print("changes.peak-mb", memoryMegabytes("VmHWM:"));
    }

    if (browse) {
        const std::vector<ItemPtr> items = model.items();
        const Clock::time_point started = Clock::now();
        for (const ItemPtr& item : items) {
            bool shown = false;
            watch.painted = [&](const PaintWatch::Paint& paint) {
                shown = shown || (paint.sizeShown && pane.renderState().shownItem() == item);
            };
            model.select(item);
            if (!runUntil([&] { return shown; })) std::fprintf(stderr, "browse: an image never showed its size\n");
        }
        watch.painted = {};
        print("browse.each-image", millisecondsSince(started) / double(std::max<std::size_t>(items.size(), 1)));
        print("browse.peak-mb", memoryMegabytes("VmHWM:"));
        print("browse.rss-mb", memoryMegabytes("VmRSS:"));
    }

    for (QWidget* top : QApplication::topLevelWidgets()) top->close();
    finishBackgroundWork();
    return 0;
}
