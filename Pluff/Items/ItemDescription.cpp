/*
 * Works out which AI texts a set of settings calls for, reads and writes results as JSON, and ties
 * a description to the picture it came from. `of` fills a snapshot from the item, the settings,
 * the context and the working copy's file facts. `matches` reads the facts again and compares
 * them, while `==` compares what two snapshots already hold. File errors become size 0 and no
 * date.
 */
#include "Pluff/Items/ItemDescription.h"

#include "Pluff/Items/Item.h"

#include <system_error>

namespace pluff {

namespace fs = std::filesystem;

ImageAIOutputs aiOutputs(const ProcessParams& settings) {
    ImageAIOutputs outputs;
    outputs.filename = !settings.bypasses(Section::rename) && settings.rename.enabled && settings.rename.usesDescribe();
    // Bypassing the privacy section turns the caption off; the rename section has no say in it.
    outputs.caption = !settings.bypasses(Section::privacy) && settings.metadata.writesFields() &&
                      settings.metadata.write.descriptionSource == MetadataWriteParams::DescriptionSource::describe;
    return outputs;
}

void to_json(Json& json, const ImageDescriptionResult& result) {
    json = Json::object();
    json["filenameSlug"] = result.filenameSlug;
    json["caption"] = result.caption;
}

void from_json(const Json& json, ImageDescriptionResult& result) {
    if (!json.is_object()) throwDecoding("ImageDescriptionResult", "expected an object");
    for (const char* key : {"filenameSlug", "caption"}) {
        if (!json.contains(key)) throwDecoding(key, "missing");
    }
    // Both keys are known to exist here, but if reading the caption throws, `filenameSlug` has
    // already been replaced.
    result.filenameSlug = readValue<std::string>(json.at("filenameSlug"), "filenameSlug");
    result.caption = readValue<std::string>(json.at("caption"), "caption");
}

SourceFileFacts SourceFileFacts::of(const fs::path& file) {
    SourceFileFacts facts;
    std::error_code error;
    if (!fs::exists(file, error) || error) return facts;
    const auto size = fs::file_size(file, error);
    if (error) return facts;
    const auto modified = fs::last_write_time(file, error);
    if (error) return facts;
    // Filled only after both reads succeed: a file whose date cannot be read reports size 0 too,
    // not its real size.
    facts.size = std::uint64_t(size);
    facts.modified = modified;
    return facts;
}

ImageDescriptionSnapshot ImageDescriptionSnapshot::of(const Item& item, const ProcessParams& settings,
                                                      const std::string& context) {
    ImageDescriptionSnapshot snapshot;
    snapshot.settings = settings;
    snapshot.geometry = item.geometry(settings);
    snapshot.context = context;
    snapshot.sourceURL = item.volatileURL()->tmpURL();
    const SourceFileFacts facts = SourceFileFacts::of(snapshot.sourceURL);
    snapshot.sourceSize = facts.size;
    snapshot.sourceModified = facts.modified;
    snapshot.processed = true;
    return snapshot;
}

bool ImageDescriptionSnapshot::operator==(const ImageDescriptionSnapshot& other) const {
    if (context != other.context || processed != other.processed) return false;
    // Settings and geometry count only for processed pictures; two unprocessed snapshots with
    // different settings can be equal.
    if (processed && (!settings.sameRenderedContent(other.settings) || !(geometry == other.geometry))) return false;
    return sourceURL == other.sourceURL && sourceSize == other.sourceSize && sourceModified == other.sourceModified;
}

bool ImageDescriptionSnapshot::matches(const Item& item, const ProcessParams& current,
                                       const std::string& currentContext) const {
    if (context != currentContext) return false;
    if (processed && (!current.sameRenderedContent(settings) || !(item.geometry(current) == geometry))) return false;
    if (sourceURL != item.volatileURL()->tmpURL()) return false;
    // A file missing both then and now gives 0 and none on both sides, which compares equal.
    const SourceFileFacts facts = SourceFileFacts::of(sourceURL);
    return facts.size == sourceSize && facts.modified == sourceModified;
}

} // namespace pluff
