#pragma once
// What the watched-folder engine tells the user outside the settings: a summary when a folder's
// batch is over, and a problem when a folder cannot be watched or its outputs cannot be saved.
// The engine calls these on the main thread; without a notifier installed nothing is shown.

#include "PluffCore/Base/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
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
    // Why the failures failed, when all of them failed for one reason that can be told (outputs
    // that could not be written say why; a bad image tells none).
    std::optional<std::string> failureReason;
    bool failureReasonsDiffer = false;

    bool isEmpty() const { return processed == 0 && failed == 0; }
    // Counts one failure, with its reason when it has one.
    void addFailure(const std::optional<std::string>& reason) {
        if (failed++ == 0) failureReason = reason;
        else if (reason != failureReason) failureReasonsDiffer = true;
    }
    // The reason all failures share, if they share one.
    std::optional<std::string> sharedFailureReason() const {
        return failed > 0 && !failureReasonsDiffer ? failureReason : std::nullopt;
    }
};

class WatchedFolderNotices {
public:
    virtual ~WatchedFolderNotices() = default;
    // A folder's batch is over; `notifiesWhenProcessed` is the user's choice (true when the store
    // is gone). Failures are always told, successes only when chosen.
    virtual void summarizeBatch(const WatchedFolderBatch& batch, const std::string& folderName,
                                bool notifiesWhenProcessed) = 0;
    // The folder cannot be watched for the reason given (already in the user's language), or, with
    // `stillWatching`, it is watched but what it makes cannot be saved.
    virtual void postProblem(const std::string& message, const Uuid& folder, const std::string& folderName,
                             bool stillWatching = false) = 0;
    // The folder is watched again: its problem, if shown, goes.
    virtual void clearProblem(const Uuid& folder) = 0;
};

} // namespace pluff
