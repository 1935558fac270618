/*
 * Converts watched folder records to and from JSON and works out the names derived from them.
 * Decoding parses the whole text once, then turns each array element into a record through
 * from_json; encoding goes back through to_json. Both directions share one table of output texts,
 * so a stored choice reads back as the same enumerator.
 */
#include "Pluff/WatchedFolders/WatchedFolder.h"

#include "Pluff/Params/ExportParams.h"
#include "Pluff/Runtime/JsonBytes.h"
#include "PluffCore/Base/Values.h"

namespace pluff {

namespace {

// Indexed by the enumerator's value, so the order must match WatchedFolder::Output:
// "replaceOriginals" is at 1 and reads as Output(1). Reordering either one alone would change what
// saved files mean.
constexpr std::string_view outputTexts[] = {"subfolder", "replaceOriginals", "presetFolder"};

WatchedFolder::Output outputFromJson(const Json& json) {
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        for (std::size_t i = 0; i < std::size(outputTexts); ++i)
            if (text == outputTexts[i]) return WatchedFolder::Output(i);
    }
    return WatchedFolder::Output::subfolder;
}

} // namespace

std::string WatchedFolder::name() const { return lastPathComponent(path); }

std::string WatchedFolder::effectiveSubfolderName() const {
    return ExportParams::sanitizedSubfolder(subfolderName).value_or(defaultSubfolderName);
}

std::string_view outputRawValue(WatchedFolder::Output output) { return outputTexts[std::size_t(output)]; }

void to_json(Json& json, const WatchedFolder& folder) {
    json = Json::object();
    json["id"] = folder.id;
    json["bookmark"] = base64Text(folder.bookmark);
    json["path"] = folder.path;
    if (folder.presetID) json["presetID"] = *folder.presetID;
    json["enabled"] = folder.enabled;
    json["output"] = std::string(outputRawValue(folder.output));
    json["subfolderName"] = folder.subfolderName;
    json["includesSubfolders"] = folder.includesSubfolders;
}

void from_json(const Json& json, WatchedFolder& folder) {
    requireObject(json, "WatchedFolder");
    // Filled apart from the caller's record, so a throw halfway leaves `folder` as it was.
    WatchedFolder read;
    read.id = readRequired<Uuid>(json, "id");
    const auto bookmark = readRequired<std::string>(json, "bookmark");
    read.bookmark = byteArrayFromBase64(bookmark, "bookmark");
    read.path = readRequired<std::string>(json, "path");
    readOptional(json, "presetID", read.presetID);
    readUnlessNull(json, "enabled", read.enabled);
    // Goes through outputFromJson, which answers `subfolder` for a null or a number instead of
    // throwing.
    if (auto output = json.find("output"); output != json.end()) read.output = outputFromJson(*output);
    readUnlessNull(json, "subfolderName", read.subfolderName);
    readUnlessNull(json, "includesSubfolders", read.includesSubfolders);
    folder = std::move(read);
}

DecodedWatchedFolders decodeWatchedFolders(std::string_view bytes) {
    const Json list = parseJson(bytes);
    if (!list.is_array()) throw Error("decodingFailed", "The watched folders file doesn’t hold a list of folders.");
    DecodedWatchedFolders result;
    for (const Json& element : list) {
        try {
            result.folders.push_back(element.get<WatchedFolder>());
        } catch (const std::exception&) {
            ++result.dropped;
        }
    }
    return result;
}

std::string encodeWatchedFolders(const std::vector<WatchedFolder>& folders) {
    // Starts as an array so that an empty list is written as [] and not null, which
    // decodeWatchedFolders would refuse.
    Json list = Json::array();
    for (const WatchedFolder& folder : folders) list.push_back(folder);
    return dumpJson(list);
}

} // namespace pluff
