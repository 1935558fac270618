#pragma once
// The record of one watched folder, as the settings show it and "watched-folders.json" keeps it.
//
// - JSON: a compact array of objects {"id", "bookmark" (Base64 text), "path", "presetID" (left out
//   when there is none), "enabled", "output", "subfolderName", "includesSubfolders"}. "id",
//   "bookmark" and "path" are required; the others fall back to their defaults when absent or
//   null. An "output" that is not one of its three texts reads as `subfolder`; any other value
//   of the wrong type makes the record unreadable.
// - A list is read record by record: an unreadable record is dropped alone and counted, so one
//   damaged entry never costs the others.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Uuid.h"

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

struct WatchedFolder {
    // Where processed images go.
    enum class Output {
        subfolder,        // a subfolder of the watched folder ("Pluffed" by default)
        replaceOriginals, // beside the input, under its name with the output extension
        presetFolder,     // the export folder of the folder's preset
    };
    static constexpr const char* defaultSubfolderName = "Pluffed";

    Uuid id;
    QByteArray bookmark; // FolderAccess.h: the folder's absolute path as UTF-8
    std::string path;    // the standardized path when added or relocated
    std::optional<std::string> presetID;
    bool enabled = true;
    Output output = Output::subfolder;
    std::string subfolderName = defaultSubfolderName;
    bool includesSubfolders = false;

    bool operator==(const WatchedFolder&) const = default;

    // The last path component of `path`, how messages and notifications name the folder.
    std::string name() const;
    // The subfolder outputs go to: the sanitized `subfolderName`, or "Pluffed" when nothing of it
    // is left.
    std::string effectiveSubfolderName() const;
};

// The stored texts: "subfolder", "replaceOriginals", "presetFolder".
std::string_view outputRawValue(WatchedFolder::Output output);

void to_json(Json& json, const WatchedFolder& folder);
void from_json(const Json& json, WatchedFolder& folder); // throws pluff::Error for an unreadable record

struct DecodedWatchedFolders {
    std::vector<WatchedFolder> folders;
    std::size_t dropped = 0; // records that did not read
};

// Throws pluff::Error when the bytes are not a JSON array.
DecodedWatchedFolders decodeWatchedFolders(std::string_view bytes);
// Throws pluff::Error when a record cannot be written.
std::string encodeWatchedFolders(const std::vector<WatchedFolder>& folders);

} // namespace pluff
