/*
 * Turns lists of presets into bytes and back, keeps the presets file, and gathers the values one
 * export shares. Reading, the damage test and the renaming of variables all go through
 * `decodeList`, which keeps what reads and reports the rest. Replacing the file goes through
 * `write`, which encodes first, then has a damaged file set aside, then replaces it. No list is
 * kept between calls, so each call works from the file or from what the caller passes.
 */
#include "Pluff/Params/Presets.h"

#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Base/Values.h"


#include <chrono>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// One preset that cannot be encoded, such as one with a non-finite effect intensity, fails the
// whole list, and `write` then stops before it touches the file.
std::optional<std::string> encodeList(const std::vector<Preset>& presets) {
    try {
        return dumpJson(Json(presets));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Preset Preset::make(std::string name, ProcessParams settings) {
    return Preset{newUuidString(), std::move(name), std::move(settings)};
}

std::optional<std::string> Preset::exportFolderName() const {
    auto resolved = resolveBookmark(settings.exportParams.exportFolderBookmark);
    if (!resolved) return std::nullopt;
    return deletingPathExtension(lastPathComponent(resolved->url.string()));
}

void to_json(Json& json, const Preset& preset) {
    json = Json{{"id", preset.id}, {"name", preset.name}, {"settings", preset.settings}};
}

void from_json(const Json& json, Preset& preset) {
    requireObject(json, "Preset");
    Preset read;
    read.id = readRequired<std::string>(json, "id");
    read.name = readRequired<std::string>(json, "name");
    read.settings = readRequired<ProcessParams>(json, "settings");
    preset = std::move(read);
}

namespace Presets {

PresetList decodeList(std::string_view bytes) {
    PresetList result;
    // Empty text is not valid JSON and would fail to parse; returning here makes it a sound list
    // of none.
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) return result;
    const Json list = parseJson(bytes);
    if (!list.is_array()) throw Error("decodingFailed", "The presets file doesn’t hold a list of presets.");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& element = list[i];
        // Each element has its own try: of three elements with a bad second one, two presets are
        // returned, `dropped` is 1 and the dropped index is 1.
        try {
            result.presets.push_back(element.get<Preset>());
        } catch (const std::exception& error) {
            DroppedPreset dropped{i, {}, jsonReason(error)};
            // The type is tested before the name is read, because a throw inside this handler
            // would lose the whole list.
            if (element.is_object())
                if (auto name = element.find("name"); name != element.end() && name->is_string())
                    dropped.name = name->get<std::string>();
            result.droppedPresets.push_back(std::move(dropped));
            ++result.dropped;
        }
    }
    return result;
}

std::vector<Preset> read(const fs::path& file) {
    auto bytes = readFileBytes(file);
    if (!bytes) return {};
    try {
        return decodeList(*bytes).presets;
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// The damage test handed to `setAsideWhenDamaged`. A single dropped element counts as damage,
// since writing the remaining presets back would erase it.
bool readsWhole(const std::string& bytes) {
    try {
        return decodeList(bytes).dropped == 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::optional<fs::path> preserveUnreadableFile(const fs::path& file, const QDateTime& now) {
    std::optional<fs::path> copy;
    setAsideWhenDamaged(file, readsWhole, now, copy);
    return copy;
}

bool write(const std::vector<Preset>& presets, const fs::path& file) {
    auto bytes = encodeList(presets);
    if (!bytes) return false;
    std::optional<fs::path> copy;
    // Must come before the replacement: afterwards the elements that did not read would be gone
    // from the file.
    if (!setAsideWhenDamaged(file, readsWhole, QDateTime::currentDateTime(), copy)) return false;
    return replaceFileAtomically(file, *bytes);
}

std::string selectedPresetName(const QSettings& settings, const std::vector<Preset>& presets) {
    const QVariant id = settings.value(selectedPresetKey);
    // A missing key gives an invalid QVariant, so it ends here too.
    if (id.typeId() != QMetaType::QString) return {};
    const std::string text = id.toString().toStdString();
    for (const Preset& preset : presets) {
        if (preset.id == text) return preset.name;
    }
    return {};
}

std::optional<std::vector<Preset>> rewriteVariableUses(std::string_view from, std::string_view to,
                                                       QSettings& settings, const fs::path& file) {
    SettingsText current(settings);
    if (settings.contains(SettingsText::settingsKey)) {
        // `value` is a copy, so renaming in it leaves the cached entry for the old text intact.
        // Settings that do not decode are left as stored.
        if (auto value = ProcessParams::cachedDecode(current.text()); value && value->usesVariable(from)) {
            value->renameVariable(from, to);
            current.store(*value);
        }
    }
    auto bytes = readFileBytes(file);
    // From here on an empty result speaks of the file alone; the settings in use may already have
    // been rewritten above.
    if (!bytes) return std::nullopt;
    PresetList list;
    try {
        list = decodeList(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    bool used = false;
    for (Preset& preset : list.presets) {
        if (!preset.settings.usesVariable(from)) continue;
        preset.settings.renameVariable(from, to);
        used = true;
    }
    // `list.presets` lacks the elements that did not read; `write` sets a copy of the old file
    // aside before they disappear from it.
    if (!used || !write(list.presets, file)) return std::nullopt;
    auto reread = readFileBytes(file);
    if (!reread) return std::nullopt;
    try {
        return decodeList(*reread).presets;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Presets

ExportBatch ExportBatch::make(const QSettings& settings, const std::vector<Preset>& presets, bool onMainThread) {
    ExportBatch batch;
    batch.date = std::chrono::system_clock::now();
    for (const auto& [name, value] : CustomVariableStore::variableValues(settings)) batch.variables[name] = value;
    if (onMainThread) batch.presetName = Presets::selectedPresetName(settings, presets);
    return batch;
}

} // namespace pluff
