#include "Pluff/Params/Presets.h"

#include "Pluff/Params/CustomVariables.h"
#include "Pluff/Params/SettingsText.h"
#include "Pluff/Runtime/FolderAccess.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Base/Values.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <chrono>

namespace pluff {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readBytes(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
    return input.readAll().toStdString();
}

bool writeAtomically(const fs::path& file, const std::string& bytes) {
    QSaveFile output(QString::fromStdString(file.string()));
    if (!output.open(QIODevice::WriteOnly)) return false;
    if (output.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        output.cancelWriting();
        return false;
    }
    return output.commit();
}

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
    const Json list = parseJson(bytes);
    if (!list.is_array()) throw Error("decodingFailed", "The presets file doesn’t hold a list of presets.");
    PresetList result;
    for (const Json& element : list) {
        try {
            result.presets.push_back(element.get<Preset>());
        } catch (const std::exception&) {
            ++result.dropped;
        }
    }
    return result;
}

std::vector<Preset> read(const fs::path& file) {
    auto bytes = readBytes(file);
    if (!bytes) return {};
    try {
        return decodeList(*bytes).presets;
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// Whether the file may be replaced: it reads whole, is missing or empty, or its copy is set aside
// (then `copy` names it).
bool setAsideWhenDamaged(const fs::path& file, const QDateTime& now, std::optional<fs::path>& copy) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) return true;
    if (!fs::status_known(status)) return false;
    auto bytes = readBytes(file);
    if (!bytes) return false; // there, but its presets cannot be looked at
    if (bytes->empty()) return true;
    try {
        if (decodeList(*bytes).dropped == 0) return true;
    } catch (const std::exception&) {
    }
    const std::string stamp =
        QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HHmmss")).toStdString();
    const std::string stem = file.stem().string() + " (unreadable " + stamp + ")";
    const std::string extension = file.extension().string();
    fs::path path = file.parent_path() / (stem + extension);
    // A copy of the same second keeps its place unless it holds these very bytes.
    for (int number = 2; fs::exists(path) && readBytes(path) != bytes; ++number) {
        path = file.parent_path() / (stem + " " + std::to_string(number) + extension);
    }
    if (!writeAtomically(path, *bytes)) return false;
    copy = std::move(path);
    return true;
}

} // namespace

std::optional<fs::path> preserveUnreadableFile(const fs::path& file, const QDateTime& now) {
    std::optional<fs::path> copy;
    setAsideWhenDamaged(file, now, copy);
    return copy;
}

bool write(const std::vector<Preset>& presets, const fs::path& file) {
    auto bytes = encodeList(presets);
    if (!bytes) return false;
    std::optional<fs::path> copy;
    if (!setAsideWhenDamaged(file, QDateTime::currentDateTime(), copy)) return false;
    return writeAtomically(file, *bytes);
}

std::string selectedPresetName(const QSettings& settings, const std::vector<Preset>& presets) {
    const QVariant id = settings.value(selectedPresetKey);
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
        if (auto value = ProcessParams::cachedDecode(current.text()); value && value->usesVariable(from)) {
            value->renameVariable(from, to);
            current.store(*value);
        }
    }
    auto bytes = readBytes(file);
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
    if (!used || !write(list.presets, file)) return std::nullopt;
    auto reread = readBytes(file);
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
