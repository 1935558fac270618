/*
 * Turns processing settings into named counts and hands them to the statistics sender.
 * `makeExportMetrics` describes one set of settings; `recordShortcutMetrics` sums that over the
 * recipes of a run and submits the sum as one request. The request's handle waits in a table,
 * guarded by `pendingMutex`, until its completion erases it, and the waiting function judges by
 * that same table.
 */
#include "Pluff/Telemetry/ExportMetrics.h"

#include "Pluff/Effects/Effect.h"
#include "PluffCore/Base/Uuid.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace pluff {

namespace {

std::string withoutSpaces(std::string name) {
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
}

std::optional<std::string> effectName(const EffectChoice& choice) {
    if (!choice.isSet()) return std::nullopt;
    std::shared_ptr<const Effect> effect = choice.currentEffect();
    if (!effect) return std::nullopt;
    return withoutSpaces(effect->name());
}

// The running automation-action requests by run. A run's entry is inserted under the lock in
// which its request starts, so a request that ends at once is still removed after its insertion.
std::mutex pendingMutex;
std::map<std::string, std::shared_ptr<TrackingRequest>>& pending() {
    // Never destroyed, so a completion that arrives while the program's statics are being torn
    // down still finds a valid table.
    static auto* table = new std::map<std::string, std::shared_ptr<TrackingRequest>>;
    return *table;
}

} // namespace

Metrics makeExportMetrics(int count, const ProcessParams& settings) {
    const ProcessParams effective = settings.effective();
    const double n = count;
    Metrics metrics{{"exCount", n}};
    if (effective.resize.enabled) metrics["exResize"] = n;
    if (effective.adjustments.enabled()) metrics["exAdjust"] = n;
    if (effective.effects.enabled)
        if (auto name = effectName(effective.effects.effect)) metrics["exEff|" + *name] = n;
    if (effective.border.enabled) {
        metrics["exBor"] = n;
        if (auto name = effectName(effective.border.border)) metrics["exBor|" + *name] = n;
    }
    // Values are assigned, not added: three text watermarks on 5 images give "exWat|Text" = 5, not
    // 15.
    if (effective.watermarks.enabled)
        for (const auto& watermark : effective.watermarks.watermarks)
            if (watermark.drawsSomething())
                metrics[watermark.kind == WatermarkKind::text ? "exWat|Text" : "exWat|Image"] = n;
    metrics["exFormat|" + std::string(title(effective.compression.format))] = n;
    if (effective.metadata.enabled() || effective.metadata.writesValues()) metrics["exMetadata"] = n;
    if (effective.rename.enabled) metrics["exRename"] = n;
    if (effective.exportParams.enabled) metrics["exExport"] = n;
    return metrics;
}

void recordShortcutMetrics(const std::vector<ProcessParams>& settings, AppTracking* tracking) {
    if (settings.empty()) return;
    Metrics sum;
    // Here the values do add up: two recipes, one of them resizing, give "exCount" 2 and
    // "exResize" 1.
    for (const auto& recipe : settings)
        for (const auto& [name, value] : makeExportMetrics(1, recipe)) sum[name] += value;
    std::string run = Uuid::random().text();
    // The completion locks this same non-recursive mutex, so it must not be called from within
    // `submitMetrics` on this thread.
    std::lock_guard lock(pendingMutex);
    AppTracking& sender = tracking ? *tracking : AppTracking::shared();
    auto request = sender.submitMetrics(sum, [run](TrackingOutcome) {
        std::lock_guard lock(pendingMutex);
        pending().erase(run);
    });
    // The table keeps the request alive, as dropping the last handle would cancel it. Without a
    // handle nothing was sent and no completion will come, so no entry is made.
    if (request) pending().emplace(run, std::move(request));
}

std::size_t pendingShortcutMetricsCount() {
    std::lock_guard lock(pendingMutex);
    return pending().size();
}

bool waitForShortcutMetrics(std::chrono::milliseconds limit, AppTracking* tracking) {
    // Returns before `shared()` is reached, so a program that recorded nothing doesn't create the
    // sender just to wait.
    if (pendingShortcutMetricsCount() == 0) return true;
    (tracking ? *tracking : AppTracking::shared()).waitForRequests(limit);
    return pendingShortcutMetricsCount() == 0;
}

} // namespace pluff
