/*
 * Turns JSON values into indented text and stores it atomically, and reads such files back with an
 * outcome that says what was found. Writing encodes the whole value before any folder or file is
 * made, so a value that can't be encoded leaves the disk untouched. Reading has two stages:
 * readShowcaseFileText() fetches the bytes, then readJSONValue() parses and decodes them, and a
 * failure in the second stage is what moves a file aside. Writers report failure by throwing,
 * readers through the outcome and its problem text.
 */
#include "Pluff/Showcase/ShowcaseJSON.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pluff {

std::string prettyJSONText(const SortedJson& json) {
    // A non-finite number would be written as null: refuse it rather than store a different value.
    std::function<void(const SortedJson&)> check = [&](const SortedJson& value) {
        if (value.is_number_float() && !std::isfinite(value.get<double>()))
            throw Error("encodingFailed", "A value isn’t a finite number and can’t be saved.");
        // Objects and arrays both iterate over their values, so one NaN deep inside, as in {"a":
        // [1.0, NaN]}, refuses the whole document.
        if (value.is_structured())
            for (const auto& item : value) check(item);
    };
    check(json);
    try {
        return json.dump(2);
    } catch (const nlohmann::json::exception& e) {
        throw Error("encodingFailed", std::string("The data couldn’t be written. (") + e.what() + ")");
    }
}

std::vector<std::uint8_t> prettyJSONData(const SortedJson& json) {
    const std::string text = prettyJSONText(json);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void writeJSON(const SortedJson& json, const std::filesystem::path& path) {
    const auto data = prettyJSONData(json);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        throw Error("fileWriteFailed", "The folder for “" + path.filename().string() + "” couldn’t be created. (" +
                                           error.message() + ")");
    writeFileAtomically(path, data, AtomicReplace::replaceExisting);
}

std::optional<std::filesystem::path> setAsideUnreadable(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    std::error_code error;
    // For "packs.json" the names tried are "packs-unreadable.json", "packs-unreadable-2.json" and
    // so on up to 999. If all are taken, the file stays where it is.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = stem + "-unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".json";
        const std::filesystem::path target = path.parent_path() / name;
        // symlink_status() looks at the entry itself, so a link whose target is gone still counts
        // as a taken name.
        if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) continue;
        // A link, not a rename, so an entry that appears meanwhile is never replaced; where the file
        // system has no links, a rename onto the name just found free.
        std::filesystem::create_hard_link(path, target, error);
        if (error) {
            error.clear();
            std::filesystem::rename(path, target, error);
            if (error) return std::nullopt;
            return target;
        }
        // Both names now lead to the same file; dropping the old one completes the move.
        std::filesystem::remove(path, error);
        return target;
    }
    return std::nullopt;
}

JSONFile<std::string> readShowcaseFileText(const std::filesystem::path& path) {
    JSONFile<std::string> result;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // The link itself is examined here, so a dangling link isn't missing: it goes on and ends as
    // unreadable.
    if (!std::filesystem::exists(status)) return result; // missing
    // Set ahead of the checks, so each early return below reports unreadable until the bytes are
    // in hand.
    result.outcome = JSONReadOutcome::unreadable;
    const auto name = path.filename().string();
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, error))) {
        result.problem = "“" + name + "” isn’t a file.";
        return result;
    }
    const auto size = std::filesystem::file_size(path, error);
    // Exactly 67,108,864 bytes (64 << 20) still pass; one more is refused before anything is
    // loaded.
    if (error || size > maximumShowcaseJSONBytes) {
        result.problem = error ? "“" + name + "” couldn’t be read. (" + error.message() + ")"
                               : "“" + name + "” is too large to be a showcase file.";
        return result;
    }
    std::ifstream file(path, std::ios::binary);
    std::string text;
    if (file) text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // An empty file gets through as empty text with the outcome read; it then depends on the
    // caller's parsing.
    if (!file.is_open() || file.bad()) {
        result.problem = "“" + name + "” couldn’t be read.";
        return result;
    }
    result.outcome = JSONReadOutcome::read;
    result.value = std::move(text);
    return result;
}

JSONFile<Json> readJSONValue(const std::filesystem::path& path, const std::function<void(const Json&)>& decode) {
    JSONFile<std::string> raw = readShowcaseFileText(path);
    JSONFile<Json> result{raw.outcome, std::nullopt, {}, std::move(raw.problem)};
    if (raw.outcome != JSONReadOutcome::read) return result;
    const std::string& text = *raw.value;
    try {
        Json json = parseJson(text);
        decode(json);
        result.outcome = JSONReadOutcome::read;
        result.value = std::move(json);
        return result;
    } catch (const std::exception&) {
    }
    // Reached only when parsing or `decode` threw, since success returns inside the try.
    if (auto moved = setAsideUnreadable(path)) {
        result.outcome = JSONReadOutcome::setAside;
        result.setAsidePath = *moved;
    } else {
        result.outcome = JSONReadOutcome::unreadable;
        result.problem = "“" + path.filename().string() + "” isn’t readable and couldn’t be moved aside.";
    }
    return result;
}

std::string iso8601(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r fills the local struct instead of a shared one, and its UTC fields are what make
    // the literal "Z" true.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace pluff
