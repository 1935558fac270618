#include "Pluff/WatchedFolders/WatchedFolderLedger.h"

#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Base/AtomicFile.h"

#include <QFile>

#include <sys/stat.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Seconds between 1970-01-01 and 2001-01-01, both at 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200;

// An outer map as an array alternating identifiers and inner objects.
template <class Inner>
Json pairsToJson(const std::map<Uuid, Inner>& map) {
    Json list = Json::array();
    for (const auto& [id, inner] : map) {
        list.push_back(id);
        list.push_back(inner);
    }
    return list;
}

template <class Inner>
std::map<Uuid, Inner> pairsFromJson(const Json& json, const char* key) {
    if (!json.is_array() || json.size() % 2 != 0) throwDecoding(key, "expected identifiers and values in turn");
    std::map<Uuid, Inner> map;
    for (std::size_t i = 0; i < json.size(); i += 2) {
        const Uuid id = readValue<Uuid>(json[i], key);
        if (!json[i + 1].is_object()) throwDecoding(key, "expected an object");
        Inner inner;
        for (const auto& [name, value] : json[i + 1].items())
            inner[name] = readValue<typename Inner::mapped_type>(value, key);
        map[id] = std::move(inner);
    }
    return map;
}

} // namespace

void to_json(Json& json, const WatchedFileFingerprint& fingerprint) {
    json = Json::object();
    json["size"] = fingerprint.size;
    json["modified"] = finite(fingerprint.modified, "modified");
}

void from_json(const Json& json, WatchedFileFingerprint& fingerprint) {
    requireObject(json, "WatchedFileFingerprint");
    WatchedFileFingerprint read;
    read.size = readRequired<std::uint64_t>(json, "size");
    const Json& modified = json.contains("modified") ? json.at("modified") : Json();
    if (!modified.is_number()) throwDecoding("modified", "expected a number");
    read.modified = finite(modified.get<double>(), "modified");
    fingerprint = read;
}

std::optional<WatchedFileFingerprint> fingerprint(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    WatchedFileFingerprint result;
    result.size = std::uint64_t(info.st_size);
    if (info.st_mtim.tv_sec != 0 || info.st_mtim.tv_nsec != 0)
        result.modified = double(info.st_mtim.tv_sec) - referenceDateOffset + double(info.st_mtim.tv_nsec) / 1e9;
    return result;
}

std::optional<WatchedFileFingerprint> WatchedFolderLedger::fingerprint(const std::string& key, const Uuid& folder) const {
    auto map = folders.find(folder);
    if (map == folders.end()) return std::nullopt;
    auto entry = map->second.find(key);
    if (entry == map->second.end()) return std::nullopt;
    return entry->second;
}

void WatchedFolderLedger::setFingerprint(const WatchedFileFingerprint& fingerprint, const std::string& key,
                                         const Uuid& folder) {
    folders[folder][key] = fingerprint;
}

bool WatchedFolderLedger::removeFingerprint(const std::string& key, const Uuid& folder) {
    auto map = folders.find(folder);
    return map != folders.end() && map->second.erase(key) > 0;
}

std::optional<fs::path> WatchedFolderLedger::previousOutput(const std::string& key, const Uuid& folder) const {
    auto map = outputs.find(folder);
    if (map == outputs.end()) return std::nullopt;
    auto entry = map->second.find(key);
    if (entry == map->second.end()) return std::nullopt;
    return fs::path(entry->second);
}

void WatchedFolderLedger::setOutput(const fs::path& output, const std::string& key, const Uuid& folder) {
    outputs[folder][key] = standardizedPath(output).string();
}

bool WatchedFolderLedger::prune(const Uuid& folder, const std::set<std::string>& keeping) {
    bool removed = false;
    auto dropOthers = [&](auto& map) {
        auto inner = map.find(folder);
        if (inner == map.end()) return;
        removed |= std::erase_if(inner->second, [&](const auto& entry) { return !keeping.contains(entry.first); }) > 0;
    };
    dropOthers(outputs);
    dropOthers(folders);
    return removed;
}

std::set<std::string> WatchedFolderLedger::otherOutputs(const Uuid& folder, const std::string& exceptKey) const {
    std::set<std::string> paths;
    auto map = outputs.find(folder);
    if (map == outputs.end()) return paths;
    for (const auto& [key, path] : map->second)
        if (key != exceptKey) paths.insert(normalizedPath(path));
    return paths;
}

void WatchedFolderLedger::forget(const Uuid& folder) {
    folders.erase(folder);
    outputs.erase(folder);
}

void to_json(Json& json, const WatchedFolderLedger& ledger) {
    json = Json::object();
    json["folders"] = pairsToJson(ledger.folders);
    json["outputs"] = pairsToJson(ledger.outputs);
}

void from_json(const Json& json, WatchedFolderLedger& ledger) {
    requireObject(json, "WatchedFolderLedger");
    WatchedFolderLedger read;
    if (auto folders = json.find("folders"); folders != json.end())
        read.folders = pairsFromJson<std::map<std::string, WatchedFileFingerprint>>(*folders, "folders");
    if (auto outputs = json.find("outputs"); outputs != json.end())
        read.outputs = pairsFromJson<std::map<std::string, std::string>>(*outputs, "outputs");
    ledger = std::move(read);
}

WatchedFolderLedger loadLedger(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) return {};
    try {
        return parseJson(input.readAll().toStdString()).get<WatchedFolderLedger>();
    } catch (const std::exception&) {
        return {};
    }
}

bool saveLedger(const WatchedFolderLedger& ledger, const fs::path& file) {
    try {
        const std::string bytes = dumpJson(Json(ledger));
        std::error_code error;
        fs::create_directories(file.parent_path(), error);
        writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                            AtomicReplace::replaceExisting);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace pluff
