#pragma once
// Planning an export batch: before anything is rendered, every output gets its file name (unique
// within its subfolder in this batch), its subfolders below the destination and the sequence
// number its metadata date uses. Main thread; reads the items' cached facts (and their capture
// dates when the date settings number the images).

#include "Pluff/Items/Item.h"
#include "Pluff/Params/Presets.h"
#include "PluffCore/Metadata/MetadataDate.h"
#include "PluffCore/Metadata/RetainDatesParams.h"
#include "PluffCore/Naming/DateParts.h"
#include "PluffCore/Naming/NameTemplateContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

// What an export reads of its effective processing settings besides the render-and-encode step.
struct ExportSettings {
    ProcessParams item;       // effective: naming, geometry and the output format
    MetadataDateParams date;  // the date the metadata writer sets
    bool overwrite = false;   // existing files (not this batch's outputs) may be replaced
    RetainDatesParams retainDates; // the original's dates given to each written file
    bool usesDescriptions = false;
    std::string fileExtension() const { return std::string(pluff::fileExtension(item.compression.format)); }
};

// One planned output.
struct ExportItem {
    std::shared_ptr<Item> item;
    std::string filename;                    // without extension; a single path component
    std::vector<std::string> relativeFolder; // subfolders below the destination, outermost first
    std::int64_t metadataSequence = 0;       // 0 unless the date settings number the images
};

using CaptureDateReader = std::function<std::optional<MetadataDate>(const Item&)>;

// The capture date stored in the item's working copy (Exif, TIFF, IPTC or PNG dates), read with
// the source metadata reader; the reader exports use unless they are given another.
std::optional<MetadataDate> sourceCaptureDate(const Item& item);

struct ExportPlanRequest {
    const std::vector<std::shared_ptr<Item>>& items;
    const ExportSettings& settings;
    // Each item's position in the image list (the naming index); none: the place in `items`.
    const std::optional<std::vector<int>>& itemIndices;
    const std::string& folderTemplate;
    const ExportBatch& batch;
    const CaptureDateReader& captureDate;
};

// One ExportItem per item, in item order.
std::vector<ExportItem> planExport(const ExportPlanRequest& request);

// The metadata sequence numbers, one per item: with a set date and one second per image, the
// images ordered by capture date (dated before undated, ties by position); a single item with a
// known list position gets that position. Otherwise all 0. `captureDate` is asked only when needed.
std::vector<std::int64_t> metadataSequences(const MetadataDateParams& date, std::size_t count,
                                            const std::optional<std::vector<int>>& itemIndices,
                                            const std::function<std::optional<MetadataDate>(std::size_t)>& captureDate);

} // namespace pluff
