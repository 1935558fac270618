#pragma once
// Every way of bringing images in ends in importFiles(): it lets the model clear the list when the
// import replaces it, then starts one ImportController. The controller walks folders (hidden
// files skipped, links inside folders listed but not followed), keeps files whose extension names
// an image type, copies each into a working copy one at a time on the serial import queue, makes
// the item and its thumbnail, and hands the items to the model in the order the files were given
// (folders in walking order): thumbnails are made side by side, and one that is ready waits for
// those of the files before it. The user's files are only read.
//
// Files that cannot be copied or give no thumbnail are counted once and reported together through
// the shared ImportFailureNotice when the run finishes; no error text is shown or logged, except
// for copies that failed for lack of room: the notice and one log line name the folder that is full.

#include "Pluff/Model/Model.h"
#include "Pluff/Runtime/Timers.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pluff {

class OperationQueue;

// The shared notice of files that could not be added: it adds up the reports that arrive while it
// is shown and goes away 6 s after the last one (or when dismissed).
class ImportFailureNotice : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds dismissDelay{6000};

    static ImportFailureNotice& shared();
    explicit ImportFailureNotice(TimerSource& timers = TimerSource::qt(), QObject* parent = nullptr);
    ~ImportFailureNotice() override;

    const std::optional<long long>& failedCount() const { return m_failedCount; }
    // The names of the files that failed, as far as the reports gave them, in their order.
    const std::vector<std::string>& failedNames() const { return m_failedNames; }
    // The folder that had no room for some of them, as the latest report that named one said.
    const std::optional<std::filesystem::path>& noRoomIn() const { return m_noRoomIn; }
    // Main thread; `count` above zero; `names`: the file names of some or all of them; `noRoomIn`:
    // the folder that some of them could not be copied into for lack of room.
    void report(long long count, std::vector<std::string> names = {},
                std::optional<std::filesystem::path> noRoomIn = std::nullopt);
    void dismiss();
    // Milliseconds until the automatic dismissal; none while nothing is shown.
    std::optional<int> remainingTime() const;

    // "3 images couldn’t be added", or with a folder that had no room "3 images couldn’t be added:
    // not enough room in /var/tmp"; and the help text.
    static QString message(long long count, const std::optional<std::filesystem::path>& noRoomIn = std::nullopt);
    // "Not enough room in /var/tmp", as a line of its own.
    static QString noRoomText(const std::filesystem::path& folder);
    // Which ones: the first three names quoted, then how many more there are of `count`
    // ("“a.jpg”, “b.png”, “c.heic” and 2 more"); empty without names.
    static QString namesText(const std::vector<std::string>& names, long long count);
    // The same as lines of their own: each of the first three names quoted, then "and 2 more".
    static QStringList nameLines(const std::vector<std::string>& names, long long count);
    static QString helpText();

signals:
    void changed();

private:
    std::optional<long long> m_failedCount;
    std::vector<std::string> m_failedNames;
    std::optional<std::filesystem::path> m_noRoomIn;
    std::unique_ptr<SingleShotTimer> m_dismissWork;
};

// Makes the item's list thumbnail from its working copy, off the main thread, several at once, and
// calls `done` once, on any thread, with the thumbnail or none when none could be made.
using ImportThumbnailMaker =
    std::function<void(const ItemPtr& item, std::function<void(std::optional<Image>)> done)>;

// What one import run made of its files, told at its end.
struct ImportOutcome {
    long long added = 0;                          // items handed to the list
    long long failed = 0;                         // files that could not be added
    std::vector<std::string> failedNames;         // their names, in their order
    std::optional<std::filesystem::path> noRoomIn; // the folder some of them had no room in
};

struct ImportEnvironment {
    Model* model = nullptr;                 // none: the shared model
    ImportFailureNotice* notice = nullptr;  // none: the shared notice
    ImportThumbnailMaker makeThumbnail;     // none: the item's grid image
    OperationQueue* copyQueue = nullptr;    // none: the serial import queue
    // The window's undo history: an import that replaces the list registers "Replace Images" there.
    std::weak_ptr<EditHistory> undoManager;
    // Hears the run's outcome once, on the main thread, before the completion runs; a run released
    // early tells what it had made by then.
    std::function<void(const ImportOutcome&)> finished;
};

// One import run. Made by importFiles(); works as soon as it is made, on the main thread for its
// bookkeeping. Compared by id. Released early (the list was cleared), it stops, and the caller's
// completion still runs exactly once.
class ImportController : public QObject, public std::enable_shared_from_this<ImportController> {
    Q_OBJECT
public:
    using ThumbnailMaker = ImportThumbnailMaker;
    using Environment = ImportEnvironment;

    static std::shared_ptr<ImportController> start(std::vector<std::filesystem::path> urls,
                                                   std::function<void()> onFinish, Environment environment = {});
    ~ImportController() override;

    const Uuid& id() const { return m_id; }
    bool busy() const { return m_busy; }
    long long importCount() const { return m_importCount; }
    long long failedCount() const { return m_failedCount; }

    // Ends the run: the queued items reach the list at once, failures are reported, the
    // controller leaves the model's list and the completion runs.
    void finish();

    // The files an import takes from the given files and folders, in walking order (runs the walk
    // and the type test; no file is opened).
    static std::vector<std::filesystem::path> acceptedFiles(const std::vector<std::filesystem::path>& urls);
    // Whether the extension of a path names an image type.
    static bool hasImageExtension(const std::filesystem::path& path);

signals:
    void changed();

private:
    ImportController(std::function<void()> onFinish, Environment environment);
    void run(std::vector<std::filesystem::path> urls);
    void accept(const std::vector<std::filesystem::path>& accepted);
    // `place`: the file's position among the accepted ones.
    void createItem(const std::filesystem::path& url, std::size_t place);
    // `noRoomIn`: the folder the file's working copy had no room in.
    void settleFailed(const std::filesystem::path& url, std::size_t place,
                      std::optional<std::filesystem::path> noRoomIn = std::nullopt);
    void tellOutcome();
    void deliver(const ItemPtr& item, std::size_t place, std::optional<Image> thumbnail);
    // Hands the model the settled files that no earlier one waits for, in order.
    void releaseReady();
    void finishIfSettled();

    const Uuid m_id = Uuid::random();
    Environment m_environment;
    bool m_busy = true;
    bool m_expanded = false;
    long long m_importCount = 0;
    long long m_failedCount = 0;
    long long m_addedCount = 0;
    std::vector<std::string> m_failedNames;
    std::optional<std::filesystem::path> m_noRoomIn;
    std::size_t m_accepted = 0;
    // Settled files not yet handed over, by place (no item: it failed); all places below
    // `m_released` are handed over.
    std::map<std::size_t, ItemPtr> m_ready;
    std::size_t m_released = 0;
    std::function<void()> m_onFinish;
};

// The one entry of every import. May be called on any thread; the work is done on the main thread.
void importFiles(std::vector<std::filesystem::path> urls, ImportDisposition mode,
                 std::function<void()> completion = {}, ImportController::Environment environment = {});

} // namespace pluff
