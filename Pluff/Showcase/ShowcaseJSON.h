#pragma once
// The one way the showcase writes and reads its JSON files (pack-info.json, manifests, packs.json,
// the project file).
//
// - Written pretty (two-space indent) with every object's keys sorted and "/" never escaped, into a
//   folder made with any missing parents, as a whole file replaced atomically
//   (PluffCore/Base/AtomicFile.h). Values are encoded to `SortedJson`; records decode from the
//   reader's `Json` (PluffCore/Base/Json.h), whose strict reads make a missing key or a wrong type
//   fail the whole file.
// - Reading: a file that is missing or cannot be read gives nothing, silently. Text that is not
//   JSON or does not decode sets the file aside in its folder as "<name without extension>-
//   unreadable.json" — never replacing an earlier set-aside copy: "-unreadable-2.json" and so on —
//   and the caller hears the new path.
// - Files from elsewhere are untrusted: they are read through parseJson's depth limit and files
//   above `maximumShowcaseJSONBytes` are not read at all.

#include "PluffCore/Base/Json.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

using SortedJson = nlohmann::json;

inline constexpr std::uintmax_t maximumShowcaseJSONBytes = std::uintmax_t(64) << 20;

// The text of a value: pretty-printed, keys sorted, "/" unescaped. Throws pluff::Error
// ("encodingFailed") for a number that is not finite or text that is not UTF-8.
std::string prettyJSONText(const SortedJson& json);
// The same as bytes.
std::vector<std::uint8_t> prettyJSONData(const SortedJson& json);

// Writes the value's pretty text to `path` (see the header comment). Throws pluff::Error.
void writeJSON(const SortedJson& json, const std::filesystem::path& path);

// What a read of a JSON file found:
// - missing: no file at the path (nothing else counts as no file);
// - read: the value decoded;
// - setAside: the text did not decode and the file was moved to `setAsidePath`;
// - unreadable: the file is there but could not be read (or moved aside); `problem` says why. The
//   caller reports it and must not write over the file.
enum class JSONReadOutcome { missing, read, setAside, unreadable };

template <class T>
struct JSONFile {
    JSONReadOutcome outcome = JSONReadOutcome::missing;
    std::optional<T> value;
    std::filesystem::path setAsidePath;
    std::string problem;
};

// The bytes of a showcase file: missing, read or unreadable (never set aside).
JSONFile<std::string> readShowcaseFileText(const std::filesystem::path& path);

// Reads the file and hands its JSON to `decode`, which throws to refuse it.
JSONFile<Json> readJSONValue(const std::filesystem::path& path, const std::function<void(const Json&)>& decode);

// Reads and decodes a T (from_json for Json); see the header comment.
template <class T>
JSONFile<T> readJSONFile(const std::filesystem::path& path) {
    std::optional<T> decoded;
    JSONFile<Json> raw = readJSONValue(path, [&](const Json& json) { decoded = json.template get<T>(); });
    return {raw.outcome, std::move(decoded), std::move(raw.setAsidePath), std::move(raw.problem)};
}

// The value, or nothing; `onSetAside` hears the path of a file set aside.
template <class T>
std::optional<T> readJSON(const std::filesystem::path& path,
                          const std::function<void(const std::filesystem::path&)>& onSetAside = {}) {
    JSONFile<T> file = readJSONFile<T>(path);
    if (file.outcome == JSONReadOutcome::setAside && onSetAside) onSetAside(file.setAsidePath);
    return std::move(file.value);
}

// Moves an unreadable file aside (see the header comment); the new path, or none when the move failed.
std::optional<std::filesystem::path> setAsideUnreadable(const std::filesystem::path& path);

// The time as ISO 8601 in UTC to the second with "Z" ("2026-03-01T09:05:30Z").
std::string iso8601(std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

} // namespace pluff
