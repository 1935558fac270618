#pragma once
// The engine that turns the enabled watched folders into live watching: a session per folder
// (its folder resolved and opened, its preset and output place checked), one inotify stream over
// them all, settling of new and changed files, jobs on a processing queue, the ledger, and the
// reports to the store and the notifier.
//
// Threads:
// - The engine's state lives on a thread of its own (its serial queue): events, scans, the settle
//   tick, job results and the ledger are all handled there, one at a time.
// - Jobs run on the "Watched folder processing" queue: half the processors, at least one. They
//   touch no engine state.
// - The store and the notifier are reached on the main thread, asynchronously, the store through
//   a guarded pointer; nothing on the main thread waits for the engine except `shutdown` and the
//   test calls below.
//
// One engine watches, of all the copies of the program that share the ledger: the engine holds a
// lock on "watched-folders.lock" beside the ledger for its life, and reads the ledger only once
// it holds it. Copies of other logins (su, cron: the window program's single-copy lock lives in
// $XDG_RUNTIME_DIR and does not see them) and of other computers that mount the same home folder
// share the ledger. An engine that cannot take the lock watches nothing and writes no ledger;
// every folder's row says why ("Another copy of Pluff is watching this folder …", or why the lock
// cannot be taken), nothing is notified, and it tries again every 5 s, so it takes over, from the
// ledger as the other copy left it, once that copy ends or is killed (the kernel lets the lock go
// with its process; see LedgerLock in the .cpp for NFS).
//
// Timing: events are handed over in batches every 0.5 s; while there is work a tick runs every
// second and settles pending files (1.5 s unchanged and whole → processed; unchanged but not whole
// 10 s after the last change → one failure; empty for 120 s → dropped); a folder's batch is
// summarised after 3 s of quiet; a change of the ledger is saved at most 1 s after it, so a burst
// reaches the disk once a second as it goes (a ledger that takes longer than 0.25 s to save,
// after four times as long as its last save took). A change of the mount table rebuilds every session
// (a drive connected brings its folders back); files settling then keep their clocks.
//
// A ledger that cannot be saved (its disk full or read-only): logged, and every watched folder's
// row says so ("Can’t save the list of processed images: the disk is full.") while processing
// goes on; the save is tried again after 2 s, then twice as long each time up to 30 s, and at once
// when the disk gains room or becomes writable. Nothing is notified.
//
// Problems, each the folder's status and a notification until a later rebuild watches it again:
// the folder is missing, cannot be read and written, has no preset, its preset is gone, its
// preset has no usable export folder for the preset-folder output, or the system limit of watches
// was reached.
//
// Folders that move: the folders holding the roots are watched too. A root renamed (or moved into
// another watched folder's parent) is followed, and the store learns its new place; a root that
// goes (moved elsewhere, deleted, its drive gone) is a missing folder at once, looked for at its
// path every tick and whenever its parent changes, and watched again, with what arrived meanwhile,
// once it is back.
//
// Outputs that cannot be written (the disk is full or read-only, the output subfolder is a link or
// cannot be made): the input is not recorded as handled. The folder's status says why ("Can’t
// write to “Pluffed”: the disk is full."), a notification too, and its inputs wait; one tries
// again after 2 s, then after twice as long each time up to 30 s, and at once when the disk gains
// room or becomes writable. The first write that works clears the problem and sends the others.
// Each waiting input counts once as a failure in its batch, whose summary then says why.

#include "Pluff/WatchedFolders/WatchedFileJob.h"
#include "Pluff/WatchedFolders/WatchedFolderLedger.h"
#include "Pluff/WatchedFolders/WatchedFolderNotices.h"
#include "Pluff/WatchedFolders/WatchedFoldersStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pluff {

class ItemAnalysers;
class UserDefaults;

struct WatchedFolderEngineOptions {
    std::filesystem::path ledgerFile;  // empty: in the application-support folder
    std::filesystem::path presetsFile; // empty: the application's "presets.json"
    // Where the running total of bytes saved is kept (main thread); none: the application's.
    UserDefaults* defaults = nullptr;
    std::shared_ptr<WatchedFolderNotices> notices; // none: nothing is shown
    int processingWidth = 0;                       // 0: half the processors, at least one
    DescriptionWait waitForDescriptions;           // none: jobs never wait
    std::shared_ptr<ItemAnalysers> analysers;      // none: the application's
    // Whether a change of the mount table rebuilds the sessions.
    bool watchesMounts = true;
    // Tests: the engine's clock stands still but for advanceTime().
    bool manualClock = false;
    // Tests: more watched directories than this count as the system's limit (0: none).
    std::size_t watchLimit = 0;
};

class WatchedFolderEngine final : public WatchedFolderConfiguration {
public:
    static constexpr const char* ledgerFileName = "watched-folders-ledger.json";

    using Options = WatchedFolderEngineOptions;

    // `store` is held weakly; none: reports go nowhere.
    explicit WatchedFolderEngine(WatchedFoldersStore* store, Options options = {});
    // Shuts down.
    ~WatchedFolderEngine() override;
    WatchedFolderEngine(const WatchedFolderEngine&) = delete;
    WatchedFolderEngine& operator=(const WatchedFolderEngine&) = delete;

    void configure(const std::vector<WatchedFolder>& folders, const std::set<Uuid>& baseline) override;
    void forget(const Uuid& folder) override;

    // At quit: jobs not started are dropped (their files are found again next time), waiting jobs
    // stop waiting for descriptions, running jobs finish and are recorded, a pending ledger change
    // is saved, and the engine's thread ends. Idempotent; never from a job.
    void shutdown();
    // The program has begun to quit (its event loop ends): a job whose wait for descriptions ends
    // from now on is not recorded, and its file is processed next time, with its descriptions.
    // Any thread.
    void noteQuitting();

    // MARK: For tests
    // Reads the events the kernel holds, then moves the manual clock on by `seconds`, running
    // every timer that falls due on the way, in order. Blocks until done.
    void advanceTime(double seconds);
    // Hands a lost-events notice to the engine, as a full inotify queue does.
    void injectOverflow();
    struct Snapshot {
        WatchedFolderLedger ledger;
        std::size_t pending = 0;
        std::size_t inFlight = 0;
        std::size_t sessions = 0;
        std::size_t watches = 0;
        bool ticking = false;
        int ledgerSaves = 0;
        std::uint64_t jobsStarted = 0;
    };
    // The engine's state once everything handed to its thread so far is done.
    Snapshot snapshot();

private:
    class Core;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pluff
