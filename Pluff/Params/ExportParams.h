#pragma once
// Where the images of one set of processing settings are written.
//
// - `exportFolderBookmark` holds the chosen folder's bookmark bytes (on this system the absolute
//   path as UTF-8, see FolderAccess.h); empty when no folder was chosen.
// - JSON: {"enabled", "exportFolderBookmark" (Base64 text), "overwrite", "saveToOriginalFolder",
//   "originalSubfolder", "subfolderTemplate"}, every key written in this order. The first three are
//   required when read; a missing or wrong one throws pluff::Error("decodingFailed", …). After
//   reading, the original subfolder is folded into `subfolderTemplate` (when saving beside the
//   originals) or dropped, and `originalSubfolder` is always empty.

#include "PluffCore/Base/Json.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

namespace pluff {

struct ExportParams {
    bool enabled = false;
    QByteArray exportFolderBookmark;
    bool overwrite = false;
    bool saveToOriginalFolder = false;
    std::string originalSubfolder;
    std::string subfolderTemplate;

    bool operator==(const ExportParams&) const = default;

    // `originalSubfolder` and `subfolderTemplate` joined by "/", empty parts left out (spaces
    // count as content).
    std::string originalFolderTemplate() const;

    // A text safe as one folder level: trimmed, "/", ":" and "\" deleted, trimmed again; nothing
    // when the result is empty, "." or "..".
    static std::optional<std::string> sanitizedSubfolder(std::string_view text);
};

void to_json(Json& json, const ExportParams& params);
void from_json(const Json& json, ExportParams& params);

} // namespace pluff
