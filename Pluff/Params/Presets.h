#pragma once
// Presets: named, saved processing settings, all kept in "presets.json" in the
// application-support folder, and the values shared by all images of one export.
//
// - The file is a compact JSON array of {"id", "name", "settings"}; all three keys are required,
//   others are ignored; the array's order is the menus' order.
// - An element that does not read is dropped alone. No preset is ever lost: before the file is
//   replaced, a file that does not read whole is copied beside it as
//   "presets (unreadable yyyy-MM-dd HHmmss).json". An empty array or an empty file is sound.
// - Writes are atomic (temporary file in the folder, flushed, renamed). Used on the main thread.

#include "Pluff/Params/ProcessParams.h"

#include <QDateTime>
#include <QSettings>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

struct Preset {
    std::string id; // an upper-case UUID text for new presets
    std::string name;
    ProcessParams settings;

    static Preset make(std::string name, ProcessParams settings);
    // The export folder's name without its extension, or none when it does not resolve.
    std::optional<std::string> exportFolderName() const;
    bool operator==(const Preset&) const = default;
};

void to_json(Json& json, const Preset& preset);
void from_json(const Json& json, Preset& preset);

// A preset of the file that does not read, and why, in words.
struct DroppedPreset {
    std::size_t index = 0; // its place in the file's array, from 0
    std::string name;      // its "name" when that reads as text, else empty
    std::string reason;
};

struct PresetList {
    std::vector<Preset> presets;
    std::size_t dropped = 0;
    std::vector<DroppedPreset> droppedPresets; // `dropped` of them, in file order
};

namespace Presets {

inline constexpr const char* selectedPresetKey = "selectedPresetID";

// The readable presets in file order; throws pluff::Error when the bytes are not a JSON array.
// Bytes that are empty or only white space hold no presets.
PresetList decodeList(std::string_view bytes);
// The presets of a file; none when it is missing or not a JSON array. Never writes anything.
std::vector<Preset> read(const std::filesystem::path& file);
// Sets a copy of a damaged file aside, named with `now`. Never throws; returns the copy's path.
std::optional<std::filesystem::path> preserveUnreadableFile(const std::filesystem::path& file,
                                                            const QDateTime& now = QDateTime::currentDateTime());
// Encodes, sets a damaged file aside, then replaces the file atomically. False, with the old file
// in place, when encoding or writing fails, or when a damaged (or unreadable) file could not be
// set aside.
bool write(const std::vector<Preset>& presets, const std::filesystem::path& file);

// The name of the preset "selectedPresetID" names, or the empty text.
std::string selectedPresetName(const QSettings& settings, const std::vector<Preset>& presets);

// Rewrites the tags of a renamed variable in the settings in use (under "settingsKey") and in
// the presets file. The file is rewritten only when a preset uses the name; returns the presets
// read back after a rewrite.
std::optional<std::vector<Preset>> rewriteVariableUses(std::string_view from, std::string_view to,
                                                       QSettings& settings,
                                                       const std::filesystem::path& file);

} // namespace Presets

// The values all images of one export share.
struct ExportBatch {
    Instant date;
    Variables variables;
    std::string presetName;

    // Now, the stored variables and, on the main thread, the selected preset's name.
    static ExportBatch make(const QSettings& settings, const std::vector<Preset>& presets, bool onMainThread);
};

} // namespace pluff
