/*
 * Turns a list of items into output records, each with a name, subfolders and a sequence number.
 * planExport first builds a name and a folder list per item, then makes the names distinct, then
 * has metadataSequences number the images. The vectors run parallel to the items, so index i means
 * the same item in each of them until the last loop moves them together.
 */
#include "Pluff/Export/ExportPlan.h"

#include "PluffCore/Naming/NameTemplate.h"
#include "PluffCore/Naming/OutputNames.h"

#include <algorithm>
#include <numeric>

namespace pluff {

namespace {

// The planned base name: the rename result, or the original name, made one safe path component
// exactly as the output file name shown in the list is.
std::string plannedName(const Item& item, const ExportSettings& settings, std::int64_t index,
                        const ExportBatch& batch) {
    const ProcessParams& s = settings.item;
    std::string name;
    if (s.rename.enabled) {
        name = s.rename.rename(item.nameTemplateContext(s.rename.text(), s, index, batch.date, batch.variables,
                                                        batch.presetName));
    } else {
        name = item.originalName();
    }
    const std::string extension = settings.fileExtension();
    std::string full = outputFilename(name, extension);
    const std::string suffix = "." + extension;
    // The extension comes off again, since ExportItem keeps names without one. With extension jpg,
    // IMG_1.jpg has 9 characters and the suffix 4, so 5 stay: IMG_1. The strict size test leaves a
    // name that is nothing but the suffix whole, so the cut never produces an empty name.
    if (full.size() > suffix.size() && full.compare(full.size() - suffix.size(), suffix.size(), suffix) == 0) {
        full.resize(full.size() - suffix.size());
    }
    return full;
}

} // namespace

std::vector<std::int64_t> metadataSequences(const MetadataDateParams& date, std::size_t count,
                                            const std::optional<std::vector<int>>& itemIndices,
                                            const std::function<std::optional<MetadataDate>(std::size_t)>& captureDate) {
    std::vector<std::int64_t> sequences(count, 0);
    if (!date.usesSequence()) return sequences;
    if (count == 1 && itemIndices && !itemIndices->empty()) {
        sequences[0] = itemIndices->front();
        return sequences;
    }
    std::vector<std::optional<MetadataDate>> dates(count);
    // Dates are read once up front, because the sort may compare the same item many times.
    for (std::size_t i = 0; i < count; ++i) dates[i] = captureDate ? captureDate(i) : std::nullopt;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (dates[a].has_value() != dates[b].has_value()) return dates[a].has_value();
        return dates[a] && *dates[a] < *dates[b];
    });
    // order lists the items by date, and this inverts it into one number per item. Dates 10:05,
    // none, 10:01 give the order 2, 0, 1 and so the sequences 1, 2, 0.
    for (std::size_t place = 0; place < count; ++place) sequences[order[place]] = std::int64_t(place);
    return sequences;
}

std::vector<ExportItem> planExport(const ExportPlanRequest& request) {
    const auto& items = request.items;
    // A list of another length can't be matched to the items, so it is ignored and positions count
    // from 0.
    const bool useIndices = request.itemIndices && request.itemIndices->size() == items.size();
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> folders;
    names.reserve(items.size());
    folders.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::int64_t index = useIndices ? (*request.itemIndices)[i] : std::int64_t(i);
        names.push_back(plannedName(*items[i], request.settings, index, request.batch));
        if (request.folderTemplate.empty()) {
            folders.emplace_back();
        } else {
            folders.push_back(NameTemplate::relativeFolder(
                request.folderTemplate,
                items[i]->nameTemplateContext(request.folderTemplate, request.settings.item, index, request.batch.date,
                                              request.batch.variables, request.batch.presetName)));
        }
    }
    names = uniquedFilenames(names, folders, false);
    // The lambda is never empty, so it tests the request's reader itself; without one the images
    // count as undated and are numbered by position.
    const auto sequences = metadataSequences(
        request.settings.date, items.size(), useIndices ? request.itemIndices : std::nullopt,
        [&](std::size_t i) { return request.captureDate ? request.captureDate(*items[i]) : std::nullopt; });

    std::vector<ExportItem> plan;
    plan.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        plan.push_back(ExportItem{items[i], std::move(names[i]), std::move(folders[i]), sequences[i]});
    }
    return plan;
}

} // namespace pluff
