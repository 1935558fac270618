#pragma once
// What the watched-folder engine tells the user outside the settings: a summary when a folder's
// batch is over, and a problem when a folder cannot be watched. The engine calls these on the
// main thread; without a notifier installed nothing is shown.

#include "PluffCore/Base/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace pluff {

// What a folder processed since its last summary.
struct WatchedFolderBatch {
    std::int64_t processed = 0;
    std::int64_t failed = 0;
    std::uint64_t bytesSaved = 0;
    double lastActivity = -std::numeric_limits<double>::infinity(); // on the engine's clock
    std::vector<std::filesystem::path> outputURLs;                    // in the order written

    bool isEmpty() const { return processed == 0 && failed == 0; }
};

class WatchedFolderNotices {
public:
    virtual ~WatchedFolderNotices() = default;
    // A folder's batch is over; `notifiesWhenProcessed` is the user's choice (true when the store
    // is gone). Failures are always told, successes only when chosen.
    virtual void summarizeBatch(const WatchedFolderBatch& batch, const std::string& folderName,
                                bool notifiesWhenProcessed) = 0;
    // The folder cannot be watched for the reason given (already in the user's language).
    virtual void postProblem(const std::string& message, const Uuid& folder, const std::string& folderName) = 0;
    // The folder is watched again: its problem, if shown, goes.
    virtual void clearProblem(const Uuid& folder) = 0;
};

} // namespace pluff
