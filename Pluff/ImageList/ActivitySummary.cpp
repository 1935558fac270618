/*
 * Turns progress counts read from the services into the text, pairs and ring values shown while
 * work is running. Data flows one way: activityInputs copies the numbers out of the estimates, the
 * describe service and the export controller, and activitySnapshot works on that copy alone. The
 * ring functions are plain arithmetic on counts, a progress value or elapsed time. The list
 * functions pick operations from the controller and share ownership of them with the caller.
 */
#include "Pluff/ImageList/ActivitySummary.h"

#include "Pluff/ImageList/ImageListEstimates.h"
#include "Pluff/Params/ProcessParams.h"

#include <QObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff {

double exportRingEaseInOut(double x) {
    // The cubic Bézier (0.42, 0) (0.58, 1), solved for x by bisection.
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // One coordinate of the curve, with its end points fixed at 0 and 1; p1 and p2 are that
    // coordinate of the two control points. The search below therefore passes 0.42 and 0.58 for x,
    // and the result passes 0 and 1 for y.
    auto bezier = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // x grows steadily with t, so each halving keeps the half that holds the wanted t. After 40
    // halvings the interval is about 1e-12 wide. For x = 0.5 it closes in on t = 0.5, where y is
    // 0.5 too.
    double low = 0, high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (bezier(mid, 0.42, 0.58) < x ? low : high) = mid;
    }
    return bezier((low + high) / 2, 0, 1);
}

double exportRingSpring(double seconds) {
    if (seconds <= 0) return 0;
    constexpr double response = 0.42, damping = 0.78;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    // The root is real only while damping is below 1; at 1 or more this formula no longer applies.
    // With these constants decay is about 11.7 and damped about 9.4, so the curve peaks near 1.02
    // after roughly 0.34 s and then settles back to 1.
    const double damped = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * seconds) * (std::cos(damped * seconds) + decay / damped * std::sin(damped * seconds));
}

ExportRingLayers exportRingLayers(double m) {
    // Only the opacities use the clamped value. The scales follow m itself so that the spring's
    // overshoot stays visible: m = 1.02 gives a check mark scale of 1.009 while its opacity stays
    // at 1.
    const double shown = std::clamp(m, 0.0, 1.0);
    return {1 - shown, 1 - 0.45 * m, shown, 0.55 + 0.45 * m};
}

ExportRingValues exportRingValues(int completed, int total, bool showsCompletionCheckmark, bool isIndeterminate,
                                  const QString& status) {
    ExportRingValues values;
    // A total below 1 gives 0 instead of a division by zero, and a completed count above the total
    // stays at 1.
    values.fraction = total < 1 ? 0.0 : std::clamp(double(completed) / double(total), 0.0, 1.0);
    // Decided from the counts, not from the rounded percentage: 399 of 400 is 99.75, which shows
    // as 100 percent but is not complete.
    values.complete = showsCompletionCheckmark && total >= 1 && completed >= total;
    values.spinning = isIndeterminate && !values.complete;
    values.percent = static_cast<int>(std::floor(values.fraction * 100.0 + 0.5));
    values.accessibilityLabel = values.complete
                                    ? QObject::tr("%1, complete").arg(status)
                                    : QObject::tr("%1, %2 percent").arg(status).arg(values.percent);
    return values;
}

ActivityInputs activityInputs(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings,
                              const ImageListEstimates& estimates, const ImageDescribeService& describe,
                              const ExportController& exports) {
    ActivityInputs inputs;
    inputs.itemCount = static_cast<int>(items.size());
    for (const auto& item : items) {
        if (item && estimates.isEstimating(*item)) inputs.anyEstimating = true;
    }
    // The comparison of every estimate runs only while something is being estimated.
    if (inputs.anyEstimating) {
        // When this loop is skipped currentEstimates stays 0, which does no harm because
        // activitySnapshot tests anyEstimating before it reads the count.
        for (const auto& item : items)
            if (item && estimates.hasCurrentEstimate(*item, settings)) ++inputs.currentEstimates;
    }
    inputs.counts = describe.progressCounts();
    inputs.describeRemaining = describe.remainingCount();
    inputs.describeCompleted = describe.completedCount();
    inputs.describeFailed = describe.failedCount();
    inputs.describeTotal = describe.totalCount();
    inputs.exportBusy = exports.busy();
    inputs.exportCompleted = exports.activeCompletedCount();
    inputs.exportTotal = exports.activeTotalCount();
    return inputs;
}

ActivitySnapshot activitySnapshot(const ActivityInputs& in) {
    ActivitySnapshot snapshot;
    // A busy controller with a total of 0 counts as idle here, so the status never reads
    // "Exporting 0 of 0".
    const bool exporting = in.exportBusy && in.exportTotal > 0;
    if (in.itemCount > 0 && in.anyEstimating && in.currentEstimates < in.itemCount)
        snapshot.pluff = ProgressPair{in.currentEstimates, in.itemCount};
    if (in.itemCount > 0 && in.describeRemaining > 0) {
        if (in.counts.considered > 0) {
            // The lower of two counts wins, so work that still remains is not shown as done: with
            // 10 considered, 6 satisfied, 2 failed and 3 remaining, min(8, 7) gives 7. If more
            // remain than were considered the difference is negative, and the max below lifts it
            // to 0.
            const int done = std::min(in.counts.satisfied + in.counts.failed, in.counts.considered - in.describeRemaining);
            snapshot.describe = ProgressPair{std::max(done, 0), in.counts.considered};
        } else {
            snapshot.describe = ProgressPair{in.describeCompleted + in.describeFailed, in.describeTotal};
        }
    }
    QStringList parts;
    int done = 0, total = 0;
    if (snapshot.pluff) {
        parts << QObject::tr("Pluffing %1 of %2").arg(snapshot.pluff->completed).arg(snapshot.pluff->total);
        done += snapshot.pluff->completed;
        total += snapshot.pluff->total;
    }
    if (snapshot.describe) {
        parts << QObject::tr("Describing %1 of %2").arg(snapshot.describe->completed).arg(snapshot.describe->total);
        done += snapshot.describe->completed;
        total += snapshot.describe->total;
    }
    if (exporting) {
        // Before the first export finishes, pending descriptions are named as what the export
        // waits for. The export's counts still enter the sums below, so the wording does not alter
        // the progress.
        if (in.exportCompleted == 0 && in.counts.pending > 0) {
            parts << (in.counts.pending == 1
                          ? QObject::tr("Exporting \u00B7 waiting for 1 description")
                          : QObject::tr("Exporting \u00B7 waiting for %1 descriptions").arg(in.counts.pending));
        } else {
            parts << QObject::tr("Exporting %1 of %2").arg(in.exportCompleted).arg(in.exportTotal);
        }
        done += in.exportCompleted;
        total += in.exportTotal;
    }
    snapshot.isWorking = snapshot.pluff || snapshot.describe || exporting;
    if (snapshot.isWorking) {
        snapshot.status = parts.join(QStringLiteral(" \u00B7 "));
        // Items of all running kinds weigh the same: 3 of 10 estimates and 1 of 4 exports give 4
        // of 14. When nothing runs the pair keeps its default of 0 of 0.
        snapshot.progress = ProgressPair{std::min(done, total), total};
    } else {
        snapshot.status = QObject::tr("Nothing running");
    }
    // Copied even when nothing runs, because helpText mentions failures only once the work has
    // stopped.
    snapshot.failedCount = in.counts.failed;
    return snapshot;
}

QString ActivitySnapshot::helpText() const {
    if (failedCount >= 1 && !isWorking) return QObject::tr("%1 couldn't be described").arg(failedCount);
    return status;
}

QString ActivitySnapshot::accessibilityLabel() const { return QObject::tr("Show Activity: %1").arg(status); }

std::vector<std::shared_ptr<ExportOperation>> activeExports(const ExportController& exports) {
    std::vector<std::shared_ptr<ExportOperation>> active;
    for (const auto& operation : exports.exportOperations()) {
        const auto status = operation->status();
        if (status == ExportStatus::waiting || status == ExportStatus::exporting) active.push_back(operation);
    }
    return active;
}

std::vector<std::shared_ptr<ExportOperation>> recentExportRows(const ExportController& exports) {
    std::vector<std::shared_ptr<ExportOperation>> recent;
    const auto& operations = exports.exportOperations();
    // Walking backwards puts the last operation of the controller's list at the top.
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        const auto status = (*it)->status();
        if (status == ExportStatus::completed || status == ExportStatus::cancelled) recent.push_back(*it);
    }
    for (const auto& operation : exports.recentExports()) recent.push_back(operation);
    // The cut comes after both sources are joined, so four finished operations leave room for just
    // one of the controller's recent exports.
    if (recent.size() > 5) recent.resize(5);
    return recent;
}

QString moreFailedDescriptionsText(int failedCount) {
    if (failedCount <= failedDescriptionRowLimit) return {};
    return QObject::tr("and %1 more").arg(failedCount - failedDescriptionRowLimit);
}

ProgressPair describeSectionCounts(const std::optional<ProgressPair>& describe,
                                   const ImageDescribeService::ProgressCounts& counts) {
    // activitySnapshot sets this pair only while descriptions remain. Without it the plain counts
    // are used, with no cap by remaining work.
    if (describe) return *describe;
    return {counts.satisfied + counts.failed, counts.considered};
}

} // namespace pluff
