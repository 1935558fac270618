/*
 * Brings files into the model's list and tells of those that failed. importFiles() settles what
 * happens to the present list, then starts a controller, which walks folders on a background
 * queue, copies files one after another on the copy queue and has their thumbnails made. Results
 * return to the main thread as deliver() or settleFailed(), so the counters and the map of settled
 * files need no lock. Each accepted file carries a place number, by which releaseReady() restores
 * the order. Once no file is outstanding, finish() flushes the model, reports failures and runs
 * the completion.
 */
#include "Pluff/Model/ImportController.h"

#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/OperationQueue.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Image/Image.h"

#include <QCoreApplication>

#include <cerrno>
#include <system_error>

#include <sys/statvfs.h>

namespace pluff {

namespace fs = std::filesystem;

// MARK: - Failure notice

ImportFailureNotice& ImportFailureNotice::shared() {
    // Created on first use and never deleted, so it has no part in the destruction of statics at
    // exit.
    static auto* notice = new ImportFailureNotice();
    return *notice;
}

ImportFailureNotice::ImportFailureNotice(TimerSource& timers, QObject* parent)
    : QObject(parent), m_dismissWork(timers.makeTimer([this] { dismiss(); })) {}

ImportFailureNotice::~ImportFailureNotice() = default;

// Reports add up while the notice is shown: 3 failures and then 2 more read as 5, and the timer
// starts over. dismiss() leaves the old names and folder in place, so the first report after it
// has to drop them.
void ImportFailureNotice::report(long long count, std::vector<std::string> names, std::optional<fs::path> noRoomIn) {
    if (!m_failedCount) {
        m_failedNames.clear();
        m_noRoomIn.reset();
    }
    // A later report without a folder keeps the one already named.
    if (noRoomIn) m_noRoomIn = std::move(noRoomIn);
    m_failedCount = m_failedCount.value_or(0) + count;
    m_failedNames.insert(m_failedNames.end(), std::make_move_iterator(names.begin()),
                         std::make_move_iterator(names.end()));
    m_dismissWork->start(dismissDelay);
    emit changed();
}

void ImportFailureNotice::dismiss() {
    m_dismissWork->stop();
    // With nothing shown there is no change to announce, so a second dismissal emits no signal.
    if (!m_failedCount) return;
    m_failedCount.reset();
    emit changed();
}

std::optional<int> ImportFailureNotice::remainingTime() const {
    if (!m_failedCount || !m_dismissWork->isActive()) return std::nullopt;
    return static_cast<int>(m_dismissWork->remainingTime().count());
}

QString ImportFailureNotice::message(long long count, const std::optional<fs::path>& noRoomIn) {
    const QString failed = count == 1
                               ? QCoreApplication::translate("ImportFailureNotice", "%1 image couldn’t be added").arg(count)
                               : QCoreApplication::translate("ImportFailureNotice", "%1 images couldn’t be added").arg(count);
    if (!noRoomIn) return failed;
    // One arg() call fills both places in a single pass, so a folder name that itself contains
    // "%1" is left as it is.
    return QCoreApplication::translate("ImportFailureNotice", "%1: not enough room in %2")
        .arg(failed, QString::fromStdString(noRoomIn->string()));
}

QString ImportFailureNotice::noRoomText(const fs::path& folder) {
    return QCoreApplication::translate("ImportFailureNotice", "Not enough room in %1").arg(QString::fromStdString(folder.string()));
}

QStringList ImportFailureNotice::nameLines(const std::vector<std::string>& names, long long count) {
    constexpr std::size_t shown = 3;
    QStringList lines;
    for (std::size_t i = 0; i < std::min(shown, names.size()); ++i)
        lines << QStringLiteral("“%1”").arg(QString::fromStdString(names[i]));
    if (lines.isEmpty()) return {};
    // Counted from the total, not from the names given: 5 failures with 3 names give "and 2 more",
    // and so do 5 failures with 8 names.
    const long long more = count - static_cast<long long>(lines.size());
    if (more > 0) lines << QCoreApplication::translate("ImportFailureNotice", "and %1 more").arg(more);
    return lines;
}

QString ImportFailureNotice::namesText(const std::vector<std::string>& names, long long count) {
    QStringList lines = nameLines(names, count);
    if (lines.isEmpty()) return {};
    const long long more = count - static_cast<long long>(std::min<std::size_t>(3, names.size()));
    if (more <= 0) return lines.join(QStringLiteral(", "));
    // nameLines() has ended with its own "and … more" line here, as `more` is above zero in both.
    // It is dropped because the sentence below words the rest itself.
    lines.removeLast();
    return QCoreApplication::translate("ImportFailureNotice", "%1 and %2 more").arg(lines.join(QStringLiteral(", "))).arg(more);
}

QString ImportFailureNotice::helpText() {
    return QCoreApplication::translate("ImportFailureNotice", "They may be empty, damaged or still downloading.");
}

// MARK: - Walking and the type test

bool ImportController::hasImageExtension(const fs::path& path) { return hasExtensionOfMediaType(path, "image"); }

std::vector<fs::path> ImportController::acceptedFiles(const std::vector<fs::path>& urls) {
    std::vector<fs::path> accepted;
    // Folders are expanded before the type test, so the test sees the files inside them; the
    // walking order is kept.
    for (auto& url : expandFolders(urls))
        if (hasImageExtension(url)) accepted.push_back(std::move(url));
    return accepted;
}

// MARK: - The run

namespace {

// Whether a failed copy ran out of room where it was going: the file system said so, or the folder
// has less room left than the file needs (a copy cut short by a full disk may tell of an
// input/output error instead).
bool lackedRoom(const std::error_code& error, const fs::path& source, const fs::path& target) {
    // A used-up disk quota counts as a full disk too, though the file system may still have free
    // blocks.
    if (error == std::errc::no_space_on_device || error.value() == EDQUOT) return true;
    std::error_code failed;
    const std::uintmax_t needed = fs::file_size(source, failed);
    struct statvfs disk {};
    if (failed || ::statvfs(target.parent_path().c_str(), &disk) != 0) return false;
    // What the cut-short copy already holds was room it had, so it is added back. With 10 MB free,
    // 25 MB written and 40 MB needed, 35 is below 40: no room. With 20 MB free it would be 45, and
    // the failure had another cause.
    std::uintmax_t partial = fs::file_size(target, failed);
    if (failed) partial = 0;
    return std::uintmax_t(disk.f_bavail) * disk.f_frsize + partial < needed;
}

// The default thumbnail maker: it fits the item's own callback to the one the controller expects
// by leaving out the item.
void makeGridImage(const ItemPtr& item, std::function<void(std::optional<Image>)> done) {
    item->makeGridImage([done = std::move(done)](const ItemPtr&, std::optional<Image> image) { done(std::move(image)); });
}

} // namespace

std::shared_ptr<ImportController> ImportController::start(std::vector<fs::path> urls, std::function<void()> onFinish,
                                                          Environment environment) {
    if (!environment.model) environment.model = &Model::shared();
    if (!environment.notice) environment.notice = &ImportFailureNotice::shared();
    if (!environment.makeThumbnail) environment.makeThumbnail = makeGridImage;
    if (!environment.copyQueue) environment.copyQueue = &OperationQueue::serialImport();
    // run() is a separate step because it calls weak_from_this(), which gives a usable pointer
    // only once a shared_ptr owns the controller.
    std::shared_ptr<ImportController> controller(new ImportController(std::move(onFinish), std::move(environment)));
    controller->run(std::move(urls));
    return controller;
}

ImportController::ImportController(std::function<void()> onFinish, Environment environment)
    : m_environment(std::move(environment)), m_onFinish(std::move(onFinish)) {}

ImportController::~ImportController() {
    // Released before it finished (the list was cleared): the caller still hears of the end once.
    if (m_onFinish) tellOutcome();
    if (auto onFinish = std::exchange(m_onFinish, {})) onFinish();
}

void ImportController::tellOutcome() {
    // The callback is taken out before it is called, so when finish() has told the outcome the
    // destructor cannot tell it again.
    if (auto finished = std::exchange(m_environment.finished, {}))
        finished(ImportOutcome{m_addedCount, m_failedCount, m_failedNames, m_noRoomIn});
}

void ImportController::run(std::vector<fs::path> urls) {
    // The walk runs off the main thread; the controller is only ever touched on the main thread,
    // so the work holds it weakly and the last reference always goes on the main thread.
    std::weak_ptr<ImportController> weak = weak_from_this();
    OperationQueue::background().addOperation([weak, urls = std::move(urls)] {
        auto accepted = acceptedFiles(urls);
        runOnMainThread([weak, accepted = std::move(accepted)] {
            if (const auto self = weak.lock()) self->accept(accepted);
        });
    }, QueuePriority::high);
}

void ImportController::accept(const std::vector<fs::path>& accepted) {
    // The whole number is added before any copy is queued, so the count cannot touch zero while
    // files are still to come.
    m_importCount += static_cast<long long>(accepted.size());
    emit changed();
    for (const auto& url : accepted) createItem(url, m_accepted++);
    m_expanded = true;
    // An import that accepted nothing ends here, since no file will settle later to end it.
    finishIfSettled();
}

void ImportController::createItem(const fs::path& url, std::size_t place) {
    std::weak_ptr<ImportController> weak = weak_from_this();
    // Copied out because the work below holds the controller weakly and may outlast it.
    auto makeThumbnail = m_environment.makeThumbnail;
    m_environment.copyQueue->addOperation([weak, url, place, makeThumbnail](Operation& operation) {
        // Usable from any thread: the failure is settled on the main thread, and dropped when the
        // run has been released by then.
        const auto failed = [weak, url, place] {
            runOnMainThread([weak, url, place] {
                if (const auto self = weak.lock()) self->settleFailed(url, place);
            });
        };
        // Copies run one at a time, in acceptance order; the original is only read.
        auto copy = VolatileFileURL::makeForSource(url);
        std::error_code error;
        if (operation.isCancelled()) return failed();
        if (!fs::copy_file(url, copy->tmpURL(), fs::copy_options::none, error) || error) {
            // The working copy goes with `copy`, partial or not. A full disk is named: the folder
            // that holds the session's working copies.
            if (!lackedRoom(error, url, copy->tmpURL())) return failed();
            runOnMainThread([weak, url, place, full = copy->tmpURL().parent_path().parent_path()] {
                if (const auto self = weak.lock()) self->settleFailed(url, place, full);
            });
            return;
        }
        const ItemPtr item = Item::make(std::move(copy));
        // Thumbnails are made side by side; each item waits for the ones given before it.
        makeThumbnail(item, [weak, item, place, failed](std::optional<Image> thumbnail) {
            // A file that copied well but gives no picture counts as failed, so a damaged image
            // never reaches the list.
            if (!thumbnail) return failed(); // the item and its working copy go
            // Its size and pixel size are read here, off the window's thread: a probe there waits
            // on the decoders' locks, and thousands of them froze the window after a large drop.
            item->fileSize();
            item->pixelSize();
            runOnMainThread([weak, item, place, thumbnail = std::move(thumbnail)]() mutable {
                if (const auto self = weak.lock()) self->deliver(item, place, std::move(thumbnail));
            });
        });
    });
}

void ImportController::settleFailed(const fs::path& url, std::size_t place, std::optional<fs::path> noRoomIn) {
    --m_importCount;
    ++m_failedCount;
    m_failedNames.push_back(url.filename().string());
    if (noRoomIn) m_noRoomIn = std::move(noRoomIn);
    // A failed file takes its place too, with no item. Without the entry releaseReady() would stop
    // at the gap and hold back each later file.
    m_ready.emplace(place, nullptr);
    releaseReady();
    emit changed();
    finishIfSettled();
}

void ImportController::deliver(const ItemPtr& item, std::size_t place, std::optional<Image> thumbnail) {
    // Set before the item is handed over, so the list gets it with its thumbnail.
    item->setGridImage(std::move(thumbnail));
    ++m_addedCount;
    m_ready.emplace(place, item);
    releaseReady();
    --m_importCount;
    emit changed();
    finishIfSettled();
}

void ImportController::releaseReady() {
    // If place 2 settles first it waits, as `m_released` is 0. Place 0 then goes out alone and
    // raises it to 1; place 1 takes 2 along and leaves it at 3.
    for (auto next = m_ready.begin(); next != m_ready.end() && next->first == m_released; next = m_ready.erase(next)) {
        if (next->second) m_environment.model->enqueueImportedItem(next->second);
        ++m_released;
    }
}

void ImportController::finishIfSettled() {
    // `m_busy` keeps a run from finishing twice, and `m_expanded` keeps the initial count of zero
    // from passing for the end before the walk is back.
    if (m_busy && m_expanded && m_importCount == 0) finish();
}

void ImportController::finish() {
    // Flushed first, so that the items are in the list by the time the outcome and the completion
    // are heard.
    m_environment.model->flushImportedItems();
    m_busy = false;
    emit changed();
    if (m_noRoomIn)
        logs::app().error(ImportFailureNotice::message(m_failedCount, m_noRoomIn).toStdString() + ".");
    // The outcome copies the failed names, so it has to come before the report below moves them
    // out.
    tellOutcome();
    if (m_failedCount > 0) m_environment.notice->report(m_failedCount, std::exchange(m_failedNames, {}), m_noRoomIn);
    // The model drops the controller on a later turn of the event loop, so `this` is still there
    // for the completion.
    m_environment.model->unregisterImportController(*this);
    if (auto onFinish = std::exchange(m_onFinish, {})) onFinish();
}

// MARK: - Entry

void importFiles(std::vector<fs::path> urls, ImportDisposition mode, std::function<void()> completion,
                 ImportController::Environment environment) {
    // The model and the controller's bookkeeping belong to the main thread, so a call from another
    // thread is posted there whole and returns at once.
    if (!isMainThread()) {
        runOnMainThread([urls = std::move(urls), mode, completion = std::move(completion), environment]() mutable {
            importFiles(std::move(urls), mode, std::move(completion), std::move(environment));
        });
        return;
    }
    Model& model = environment.model ? *environment.model : Model::shared();
    // Written back so that the run delivers to the same model whose list is prepared here.
    environment.model = &model;
    // Comes before the start: clearing the list also cancels the import queue and releases the
    // listed runs, which must not strike the new one.
    model.applyImportDisposition(mode, environment.undoManager);
    model.registerImportController(ImportController::start(std::move(urls), std::move(completion), std::move(environment)));
}

} // namespace pluff
