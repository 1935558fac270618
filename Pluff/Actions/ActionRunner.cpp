#include "Pluff/Actions/ActionRunner.h"

#include "Pluff/Actions/ActionInputs.h"
#include "Pluff/Actions/OutputBatch.h"
#include "Pluff/Actions/SingleInstance.h"
#include "PluffCore/EncoderGlue/GlueFiles.h"
#include "PluffCore/Pixels/WorkerThreads.h"
#include "PluffCore/Image/Image.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// The processors this process may run on (a `taskset` or a container's limit counts).
int processorCount() { return int(PFJXLProcessorCount()); }

int workerCount(int jobs, std::size_t items) {
    int cores = processorCount();
    int wanted = jobs > 0 ? jobs : cores;
    return int(std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(wanted), items)));
}

// The inputs' indexes, largest file first (equal sizes in input order): a batch that starts its
// longest renders first ends with short ones, so the last cores are not left waiting on one large
// image that began late. Outputs keep their input index, so names and order do not change.
std::vector<std::size_t> largestFirst(const std::vector<fs::path>& files) {
    std::vector<std::uintmax_t> sizes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(files[i], error);
        sizes[i] = error ? 0 : size;
    }
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

// Runs body(i) for every index on `workers` threads, in the order given (all indexes in turn
// without one); the first exception stops the others from starting new work and is rethrown here.
void forEachIndex(std::size_t count, int workers, const std::function<void(std::size_t)>& body,
                  const std::vector<std::size_t>& order = {}) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto work = [&] {
        while (!failed.load()) {
            std::size_t position = next.fetch_add(1);
            if (position >= count) return;
            try {
                body(order.empty() ? position : order[position]);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
    if (error) std::rethrow_exception(error);
}

std::set<fs::path> namedFiles(const std::vector<fs::path>& files) {
    std::set<fs::path> named;
    for (const auto& file : files) named.insert(fs::absolute(file).lexically_normal());
    return named;
}

// Runs `work` on one input; an error about it starts with the input's path as it was given
// ("holiday/IMG_1.jpg: Pluff couldn’t process this image."), so one bad file in a thousand is found.
template <class Work>
auto aboutInput(const fs::path& file, Work&& work) {
    try {
        return work();
    } catch (const Error& error) {
        throw Error(error.kind(), file.string() + ": " + error.message());
    }
}

// The input's recipe with `change` made; without its image data when `whole` is false.
PluffRecipe changedRecipe(const fs::path& file, const RecipeChange& change, bool whole = true) {
    return aboutInput(file, [&] {
        PluffRecipe recipe = whole ? recipeFromFile(file) : recipeHeaderFromFile(file);
        change(recipe);
        return recipe;
    });
}

// Every input checked before anything is made, from its header: a recipe's settings, or that an
// image file can be read. Each input is read whole once, when its output is made, so a large batch
// is held in memory only a few images at a time. The inputs are checked on `workers` threads; the
// error is the first input's in input order, as if they were checked one after the other. The
// changed settings, in input order.
std::vector<ProcessParams> checkInputs(const std::vector<fs::path>& files, const RecipeChange& change, int workers) {
    std::vector<std::optional<ProcessParams>> checked(files.size());
    std::vector<std::exception_ptr> errors(files.size());
    std::atomic<std::size_t> firstError{files.size()};
    forEachIndex(files.size(), workers, [&](std::size_t i) {
        if (i > firstError.load()) return; // a later input's error would not be the one reported
        try {
            PluffRecipe recipe = changedRecipe(files[i], change, false);
            // Settings that cannot be stored fail here, before any output.
            aboutInput(files[i], [&] { Json settings = recipe.params; });
            checked[i] = std::move(recipe.params);
        } catch (...) {
            errors[i] = std::current_exception();
            for (std::size_t first = firstError.load(); i < first && !firstError.compare_exchange_weak(first, i);) {
            }
        }
    });
    if (firstError.load() < files.size()) std::rethrow_exception(errors[firstError.load()]);
    std::vector<ProcessParams> settings;
    settings.reserve(files.size());
    for (auto& one : checked) settings.push_back(std::move(*one));
    return settings;
}

} // namespace

std::vector<fs::path> runEditAction(const ActionRun& run, const RecipeChange& change) {
    // The output folder first: a wrong one is reported before any input is read.
    OutputBatch batch(run.outputFolder, run.files.size(), run.overwrite);
    checkInputs(run.files, change, workerCount(run.jobs, run.files.size()));
    // Several at once: writing a recipe mostly waits for the disk to hold it.
    std::mutex progressMutex;
    std::size_t done = 0;
    forEachIndex(run.files.size(), workerCount(run.jobs, run.files.size()), [&](std::size_t i) {
        // The image data goes from the input to the output unread where it can.
        if (auto opened = aboutInput(run.files[i], [&] { return openRecipeFile(run.files[i]); })) {
            aboutInput(run.files[i], [&] { change(opened->recipe); });
            batch.stage(i, opened->recipe.recipeFileName(), opened->recipe.encodedHeader(opened->dataLength),
                        FileRange{opened->fd(), opened->dataOffset, opened->dataLength, run.files[i].filename().string()});
        } else {
            PluffRecipe recipe = changedRecipe(run.files[i], change);
            batch.stage(i, recipe.recipeFileName(), recipe.encoded());
        }
        std::lock_guard lock(progressMutex);
        ++done;
        if (run.progress) run.progress(done, run.files.size());
    });
    return batch.commit();
}

std::vector<fs::path> runProcessAction(const ActionRun& run, const RecipeChange& change, RecipeRenderContext context) {
    OutputBatch batch(run.outputFolder, run.files.size(), run.overwrite); // before any input is read
    // libvips starts (loading its modules) while the inputs are checked; joined however the check ends.
    std::jthread imageLayer([] {
        try {
            initImageLayer();
        } catch (...) {
            // Reported by the first render, which tries again.
        }
    });
    std::vector<ProcessParams> settings = checkInputs(run.files, change, workerCount(run.jobs, run.files.size()));
    imageLayer.join();
    if (run.files.empty()) return {};
    if (run.recordSettings) run.recordSettings(settings);

    std::set<fs::path> named = namedFiles(run.files);
    int workers = workerCount(run.jobs, run.files.size());
    setImageThreads(std::max(1, processorCount() / workers));

    std::mutex progressMutex;
    std::size_t done = 0;
    forEachIndex(run.files.size(), workers, [&](std::size_t i) {
        RecipeRenderContext own = context;
        RecipeOutput output;
        // The image data is read from the input as it is decoded, never held whole, where it can be.
        if (auto opened = aboutInput(run.files[i], [&] { return openRecipeFile(run.files[i]); })) {
            aboutInput(run.files[i], [&] { change(opened->recipe); });
            own.mayReadOriginal = named.count(opened->recipe.originalURL.lexically_normal()) > 0;
            output = aboutInput(run.files[i], [&] { return renderOutput(*opened, std::int64_t(i), own); });
        } else {
            PluffRecipe recipe = changedRecipe(run.files[i], change);
            own.mayReadOriginal = named.count(recipe.originalURL.lexically_normal()) > 0;
            output = aboutInput(run.files[i], [&] { return renderOutput(recipe, std::int64_t(i), own); });
        }
        batch.stage(i, output.filename, output.data);
        std::lock_guard lock(progressMutex);
        ++done;
        if (run.progress) run.progress(done, run.files.size());
    }, largestFirst(run.files));
    return batch.commit();
}

const Preset& findPreset(const std::vector<Preset>& presets, std::string_view idOrName) {
    for (const auto& preset : presets)
        if (preset.id == idOrName) return preset;
    const Preset* found = nullptr;
    std::size_t matches = 0;
    for (const auto& preset : presets)
        if (preset.name == idOrName) {
            if (!found) found = &preset;
            ++matches;
        }
    std::string name(idOrName);
    if (matches > 1)
        throw Error("presetAmbiguous", "Several presets are named “" + name +
                                           "”. Name the preset by its identifier instead (pluff-cli presets lists them).");
    if (!found)
        throw Error("presetNotFound",
                    "The preset “" + name + "” couldn’t be found. It may have been renamed or deleted in Pluff.");
    return *found;
}

PresetList readPresetsFile(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(file, error) && !error) return {}; // no presets saved yet
    Bytes bytes = readWholeFile(file);
    try {
        return Presets::decodeList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const Error& unreadable) {
        // Pluff sets a file like this aside before it saves its presets again.
        throw Error("presetsUnreadable", "The presets file “" + file.string() + "” couldn’t be read: " +
                                             unreadable.message() + " Pluff keeps a copy of it before it saves presets again.");
    }
}

std::string droppedPresetMessage(const fs::path& file, const DroppedPreset& dropped) {
    const std::string which = dropped.name.empty() ? "number " + std::to_string(dropped.index + 1)
                                                   : "“" + dropped.name + "”";
    return "The preset " + which + " in “" + file.string() + "” couldn’t be read, so it is left out: " + dropped.reason;
}

const Preset& findPreset(const PresetList& list, const fs::path& file, std::string_view idOrName) {
    try {
        return findPreset(list.presets, idOrName);
    } catch (const Error& error) {
        if (error.kind() != "presetNotFound") throw;
        for (const DroppedPreset& dropped : list.droppedPresets)
            if (dropped.name == idOrName) throw Error("presetUnreadable", droppedPresetMessage(file, dropped));
        throw;
    }
}

OpenRequest pathsToOpen(const std::vector<fs::path>& files) {
    OpenRequest request;
    for (const auto& file : files) {
        QFileInfo info(QString::fromStdString(file.string()));
        if (!isRecipeFile(file) && info.isFile() && info.isReadable()) {
            request.paths << info.absoluteFilePath();
            continue;
        }
        TemporaryImage& image = request.temporaryImages.emplace_back(writeImageToTemporaryFile(recipeFromFile(file)));
        request.paths << QString::fromStdString(image.file().string());
    }
    return request;
}

HandOver openInPluff(const QStringList& paths, const QString& pluffExecutable, int startTimeoutMs) {
    if (SingleInstance::socketPath().isEmpty())
        throw Error("openFailed", "Pluff couldn’t be reached: the folder of its socket isn’t a private folder of yours.");
    std::optional<HandOver> handOver = handFilesToRunningInstance(paths);
    if (!handOver) {
        if (pluffExecutable.isEmpty() || !QProcess::startDetached(pluffExecutable, {}))
            throw Error("openFailed", "Pluff couldn’t be started.");
        QDeadlineTimer deadline(startTimeoutMs);
        while (!handOver && !deadline.hasExpired()) {
            QThread::msleep(100);
            handOver = handFilesToRunningInstance(paths, 1000);
        }
        if (!handOver) throw Error("openFailed", "Pluff was started but didn’t answer.");
    }
    if (handOver->opened == 0) throw Error("openFailed", "Pluff didn’t open any of the images.");
    if (handOver->report && handOver->report->added == 0)
        throw Error("openFailed", "Pluff didn’t open any of the images. " + handOver->report->problem);
    return *handOver;
}

std::string openSummary(const HandOver& handOver, long long count) {
    const std::string images = count == 1 ? " image" : " images";
    if (!handOver.report) return "Handed " + std::to_string(count) + images + " over to Pluff.";
    std::string summary = "Opened " + std::to_string(handOver.report->added) + " of " + std::to_string(count) + images +
                          " in Pluff.";
    if (!handOver.report->problem.empty()) summary += "\n" + handOver.report->problem;
    return summary;
}

} // namespace pluff
