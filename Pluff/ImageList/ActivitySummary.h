#pragma once
// What the export bar's activity indicator and its popover show: the progress ring's values, the
// one-line summary of size estimates ("Pluffing"), descriptions and exports, and the popover's
// lists. Plain values computed from the services on every update; nothing is stored.

#include "Pluff/Descriptions/ImageDescribeService.h"
#include "Pluff/Export/ExportController.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pluff {

class ImageListEstimates;
struct ProcessParams;

struct ProgressPair {
    int completed = 0;
    int total = 0;
    bool operator==(const ProgressPair&) const = default;
};

// The export progress ring.
struct ExportRingValues {
    double fraction = 0;  // 0 when nothing is known; else completed / total within 0…1
    bool complete = false; // the check mark replaces the ring
    bool spinning = false;
    int percent = 0;       // halves round up
    QString accessibilityLabel;
};
ExportRingValues exportRingValues(int completed, int total, bool showsCompletionCheckmark, bool isIndeterminate,
                                  const QString& status);

// How the ring moves: a new fraction eases in and out over 0.25 s; the change into and out of the
// check mark follows a spring (response 0.42 s, damping fraction 0.78), which overshoots a little
// and has settled (within 0.1 %) by exportRingMorphSeconds.
inline constexpr double exportRingFractionSeconds = 0.25;
inline constexpr double exportRingMorphSeconds = 0.8;
// Progress of the ease-in-out curve at `x` (0…1 of its duration).
double exportRingEaseInOut(double x);
// Progress of the spring `seconds` after the change: 0 at the start, tending to 1.
double exportRingSpring(double seconds);
// The two layers at morph progress `m` (0: the ring, 1: the check mark): the ring fades out while
// shrinking to 0.55, the check mark fades in while growing from 0.55.
struct ExportRingLayers {
    double ringOpacity = 1;
    double ringScale = 1;
    double checkOpacity = 0;
    double checkScale = 0.55;
};
ExportRingLayers exportRingLayers(double m);

// What the summary reads of the services.
struct ActivityInputs {
    int itemCount = 0;
    int currentEstimates = 0; // items whose estimate holds for the settings and geometry
    bool anyEstimating = false;
    ImageDescribeService::ProgressCounts counts;
    int describeRemaining = 0;
    int describeCompleted = 0;
    int describeFailed = 0;
    int describeTotal = 0;
    bool exportBusy = false;
    int exportCompleted = 0;
    int exportTotal = 0;
};
ActivityInputs activityInputs(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings,
                              const ImageListEstimates& estimates, const ImageDescribeService& describe,
                              const ExportController& exports);

struct ActivitySnapshot {
    ProgressPair progress;
    std::optional<ProgressPair> pluff;
    std::optional<ProgressPair> describe;
    bool isWorking = false;
    int failedCount = 0;
    QString status;

    // Started, nothing finished yet.
    bool ringIsIndeterminate() const { return progress.completed == 0 && isWorking && progress.total > 0; }
    bool showsFailureDot() const { return failedCount >= 1; }
    QString helpText() const;
    QString accessibilityLabel() const;
};
ActivitySnapshot activitySnapshot(const ActivityInputs& inputs);

// The popover's lists.
std::vector<std::shared_ptr<ExportOperation>> activeExports(const ExportController& exports);
// Finished operations newest first, then the controller's recent exports; at most five.
std::vector<std::shared_ptr<ExportOperation>> recentExportRows(const ExportController& exports);
inline constexpr int failedDescriptionRowLimit = 6;
// "and 2 more" below the first six failed descriptions; empty when all are shown.
QString moreFailedDescriptionsText(int failedCount);
// The Describe section's counts: the summary's pair, else satisfied + failed of considered.
ProgressPair describeSectionCounts(const std::optional<ProgressPair>& describe,
                                   const ImageDescribeService::ProgressCounts& counts);

} // namespace pluff
