#pragma once
// Which processing features an export or an automation-action run used, as usage metrics. Whether
// anything is sent is the statistics sender's decision (consent, identifier, address: AppTracking.h).
//
// Metric names, each valued at the image count, from the effective settings (bypassed sections at
// their defaults): "exCount" always; "exResize", "exAdjust"; "exEff|<effect name without spaces>"
// when an effect is on and chosen; "exBor" when the border is on, with "exBor|<name without
// spaces>" when a border effect is chosen; "exWat|Text" / "exWat|Image" for each kind among the
// listed watermarks that draw something; "exFormat|<format title>" ("JPEG XL" keeps its blank);
// "exMetadata" when metadata is kept or written; "exRename"; "exExport". An effect id that no
// loaded pack resolves adds no effect key. Only U+0020 is removed from names.

#include "Pluff/Params/ProcessParams.h"
#include "Pluff/Telemetry/AppTracking.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace pluff {

// Pure; any thread.
Metrics makeExportMetrics(int count, const ProcessParams& settings);

// One automation-action run: the metrics of every recipe with the count 1, summed per name
// ("exCount" is the number of recipes), sent as one request that is kept in the pending table
// until it ends. Nothing for an empty list. Any thread.
// `tracking` none: the shared sender.
void recordShortcutMetrics(const std::vector<ProcessParams>& settings, AppTracking* tracking = nullptr);
// Runs of which the request is still running.
std::size_t pendingShortcutMetricsCount();
// For programs without an event loop (pluff-cli at exit): runs one until every recorded request
// has ended or `limit` has passed. True when none is left. On the sender's thread.
bool waitForShortcutMetrics(std::chrono::milliseconds limit, AppTracking* tracking = nullptr);

} // namespace pluff
