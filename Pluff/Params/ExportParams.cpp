/*
 * Turns the export section into JSON and back, and joins or cleans the folder texts it holds.
 * Reading fills a local value and assigns it last, so a throw leaves the caller's settings as they
 * were.
 */
#include "Pluff/Params/ExportParams.h"

#include "Pluff/Runtime/JsonBytes.h"
#include "PluffCore/Naming/NamingText.h"

namespace pluff {

namespace {

std::string joinedTemplate(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + "/" + second;
}

} // namespace

std::string ExportParams::originalFolderTemplate() const {
    return joinedTemplate(originalSubfolder, subfolderTemplate);
}

std::optional<std::string> ExportParams::sanitizedSubfolder(std::string_view text) {
    std::string kept;
    for (char c : naming::trimmed(text)) {
        if (c != '/' && c != ':' && c != '\\') kept.push_back(c);
    }
    // Deleting a separator can expose a space, so the text is trimmed twice: "/ a" becomes " a",
    // then "a".
    std::string result(naming::trimmed(kept));
    // Tested after the deletion, so "./", which shrinks to ".", is refused as well.
    if (result.empty() || result == "." || result == "..") return std::nullopt;
    return result;
}

void to_json(Json& json, const ExportParams& params) {
    json = Json::object();
    json["enabled"] = params.enabled;
    json["exportFolderBookmark"] = base64Text(params.exportFolderBookmark);
    json["overwrite"] = params.overwrite;
    json["saveToOriginalFolder"] = params.saveToOriginalFolder;
    json["originalSubfolder"] = params.originalSubfolder;
    json["subfolderTemplate"] = params.subfolderTemplate;
}

void from_json(const Json& json, ExportParams& params) {
    requireObject(json, "ExportParams");
    ExportParams read;
    read.enabled = readRequired<bool>(json, "enabled");
    const auto bookmark = readRequired<std::string>(json, "exportFolderBookmark");
    read.exportFolderBookmark = byteArrayFromBase64(bookmark, "exportFolderBookmark");
    read.overwrite = readRequired<bool>(json, "overwrite");
    readUnlessNull(json, "saveToOriginalFolder", read.saveToOriginalFolder);
    // Kept in a local and not in `read`, whose own `originalSubfolder` stays empty. When saving
    // beside the originals, "a" and "b" become the template "a/b"; writing and reading that again
    // leaves "a/b", since nothing is left to fold in.
    std::string originalSubfolder;
    readUnlessNull(json, "originalSubfolder", originalSubfolder);
    readUnlessNull(json, "subfolderTemplate", read.subfolderTemplate);
    if (read.saveToOriginalFolder) {
        read.subfolderTemplate = joinedTemplate(originalSubfolder, read.subfolderTemplate);
    }
    params = std::move(read);
}

} // namespace pluff
