/*
 * Turns the ledger into compact JSON text and back, looks up and changes its entries by folder and
 * input key, and takes a file's fingerprint from the file system. On loading, the parser drives
 * LedgerReader event by event: containers push and pop a stack of places, keys settle where the
 * next value goes, and a finished inner object moves whole into the ledger. On saving, the text
 * grows in one string that appendPairs and the value writers share. Reading fails by exception,
 * which loadLedger turns into an empty ledger.
 */
#include "Pluff/WatchedFolders/WatchedFolderLedger.h"

#include "Pluff/Runtime/FolderAccess.h"
#include "Pluff/WatchedFolders/WatchedPaths.h"
#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Error.h"

#include <QFile>

#include <charconv>
#include <vector>

#include <sys/stat.h>

namespace pluff {

namespace fs = std::filesystem;

namespace {

// Seconds between 1970-01-01 and 2001-01-01, both at 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200;

// Being noreturn lets a switch case or a function end in this call: the cases in scalar() that
// lead here need no break and do not fall through into the next.
[[noreturn]] void unreadable(std::string_view what) { throwDecoding("WatchedFolderLedger", what); }

// Reads the ledger's text straight into its maps, without building a JSON document of it first
// (a ledger of 100,000 inputs is 25 MB of text, and its document took longer to make and take
// apart than the maps to fill). The structure is that of the header: an object whose "folders"
// and "outputs" are arrays alternating identifiers and objects; other keys are skipped. Every
// value of the wrong type fails the whole ledger; a fingerprint needs "size" (a whole number that
// fits) and "modified" (a finite number). A key met twice keeps its last value.
class LedgerReader final : public nlohmann::json_sax<Json> {
public:
    WatchedFolderLedger ledger;

    bool null() override { return scalar(Scalar::null, {}); }
    bool boolean(bool) override { return scalar(Scalar::other, {}); }
    bool number_integer(number_integer_t value) override { return scalar(Scalar::number, Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Scalar::number, Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(Scalar::number, Json(value)); }
    bool binary(binary_t&) override { return scalar(Scalar::other, {}); }

    bool string(string_t& value) override {
        // Strings have their own handler because they may be identifiers or output paths; in other
        // places they go to scalar(), which skips or refuses them.
        if (skipping_ > 0 || m_stack.empty()) return scalar(Scalar::other, {});
        switch (m_stack.back()) {
        case Place::outer:
            // m_element counts the outer array's elements from 0: in [id, {…}, id, {…}] the
            // identifiers are 0 and 2, the objects 1 and 3. An even count means an identifier is
            // due.
            if (m_element % 2 != 0) unreadable("expected an object after an identifier");
            m_id = readValue<Uuid>(Json(value), m_outputs ? "outputs" : "folders");
            ++m_element;
            return true;
        case Place::inner:
            if (!m_outputs) unreadable("expected a fingerprint");
            // Keys come in order as the ledger is written: each goes at the end, with no search.
            m_paths.insert_or_assign(m_paths.end(), std::move(m_key), std::move(value));
            return true;
        default: return scalar(Scalar::other, {});
        }
    }

    bool start_object(std::size_t) override {
        if (skipping_ > 0 || skipNext_) return startSkipping();
        if (m_stack.empty()) {
            if (m_started) unreadable("expected one object");
            m_started = true;
            m_stack.push_back(Place::top);
            return true;
        }
        switch (m_stack.back()) {
        case Place::outer:
            if (m_element % 2 == 0) unreadable("expected an identifier");
            ++m_element;
            m_stack.push_back(Place::inner);
            // Both maps may have been moved from when the previous folder ended, which leaves
            // their contents unspecified, so they are emptied before this folder fills them.
            m_fingerprints.clear();
            m_paths.clear();
            return true;
        case Place::inner:
            if (m_outputs) unreadable("expected an output path");
            m_stack.push_back(Place::fingerprint);
            // Without the reset, a fingerprint lacking a key would silently take the value of the
            // file before it instead of failing in end_object.
            m_size.reset();
            m_modified.reset();
            return true;
        default: unreadable("expected identifiers and values in turn");
        }
    }

    bool key(string_t& name) override {
        // Keys inside a skipped value must not touch m_next, m_key or m_field, which still
        // describe the ledger around it.
        if (skipping_ > 0) return true;
        switch (m_stack.back()) {
        case Place::top:
            m_next = name == "folders" ? Next::folders : name == "outputs" ? Next::outputs : Next::skipped;
            skipNext_ = m_next == Next::skipped;
            return true;
        case Place::inner: m_key = std::move(name); return true;
        case Place::fingerprint:
            m_field = name == "size" ? Field::size : name == "modified" ? Field::modified : Field::other;
            skipNext_ = m_field == Field::other;
            return true;
        default: return true;
        }
    }

    bool end_object() override {
        if (skipping_ > 0) return endSkipping();
        const Place place = m_stack.back();
        m_stack.pop_back();
        if (place == Place::fingerprint) {
            if (!m_size || !m_modified) unreadable(m_size ? "missing key “modified”" : "missing key “size”");
            // m_key still holds the input's key here, as "size" and "modified" go to m_field. The
            // end hint saves a search when keys arrive sorted; for an unsorted or repeated key it
            // costs only time, and the later value wins.
            m_fingerprints.insert_or_assign(m_fingerprints.end(), std::move(m_key), WatchedFileFingerprint{*m_size, *m_modified});
        } else if (place == Place::inner) {
            // An identifier met twice replaces the whole earlier inner map, not just the keys they
            // share. An empty object still makes an entry for its folder.
            if (m_outputs) ledger.outputs[m_id] = std::move(m_paths);
            else ledger.folders[m_id] = std::move(m_fingerprints);
        }
        return true;
    }

    bool start_array(std::size_t) override {
        if (skipping_ > 0 || skipNext_) return startSkipping();
        if (m_stack.empty() || m_stack.back() != Place::top) unreadable("expected identifiers and values in turn");
        m_outputs = m_next == Next::outputs;
        // Only the map about to be read is emptied, so a repeated "folders" key replaces the first
        // one entirely and leaves the outputs alone.
        if (m_outputs) ledger.outputs.clear();
        else ledger.folders.clear();
        m_element = 0;
        m_stack.push_back(Place::outer);
        return true;
    }

    bool end_array() override {
        if (skipping_ > 0) return endSkipping();
        // An odd count means the last identifier had no object: [id] ends with m_element at 1.
        if (m_element % 2 != 0) unreadable("expected identifiers and values in turn");
        m_stack.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        unreadable(jsonReason(error));
    }

private:
    enum class Place { top, outer, inner, fingerprint };
    enum class Next { folders, outputs, skipped };
    enum class Field { size, modified, other };
    enum class Scalar { null, number, other };

    // Takes every value that is not a container, apart from the strings used in string(). The
    // order of the tests matters: a skipped value may be of any type, so {"other": 3} has to pass
    // before the place is looked at. `number` holds a value only for Scalar::number.
    bool scalar(Scalar kind, const Json& number) {
        if (skipping_ > 0) return true;
        if (skipNext_) {
            skipNext_ = false;
            return true;
        }
        if (m_stack.empty()) unreadable("expected an object");
        switch (m_stack.back()) {
        case Place::top: unreadable("expected identifiers and values in turn");
        case Place::outer: unreadable(m_element % 2 == 0 ? "expected an identifier" : "expected an object");
        case Place::inner: unreadable(m_outputs ? "expected an output path" : "expected a fingerprint");
        case Place::fingerprint:
            if (m_field == Field::size) {
                m_size = checkedInteger<std::uint64_t>(number, "size");
            } else {
                // Other kinds arrive with a null Json, from which get<double> would throw the JSON
                // library's own error. Whole numbers are accepted too, since a time of 5.0 is
                // written as "5".
                if (kind != Scalar::number) throwDecoding("modified", "expected a number");
                m_modified = finite(number.get<double>(), "modified");
            }
            return true;
        }
        return true;
    }

    // Clears skipNext_ so that the mark covers one value only, then counts open containers. For
    // "other": {"a": [1]} skipping_ goes 1, 2, 1, 0, and the value after it is read normally. The
    // depth limit is needed only here, because the ledger's own structure is at most four deep.
    bool startSkipping() {
        skipNext_ = false;
        if (++skipping_ + m_stack.size() > std::size_t(maximumJsonDepth)) unreadable("nested too deep");
        return true;
    }
    bool endSkipping() {
        --skipping_;
        return true;
    }

    // The containers now open, outermost first, in the fixed order top, outer, inner, fingerprint.
    // Skipped containers are counted in skipping_ and never pushed.
    std::vector<Place> m_stack;
    bool m_started = false;
    Next m_next = Next::skipped;
    bool m_outputs = false;
    std::size_t m_element = 0;
    Uuid m_id;
    std::string m_key;
    std::map<std::string, WatchedFileFingerprint> m_fingerprints;
    std::map<std::string, std::string> m_paths;
    Field m_field = Field::other;
    std::optional<std::uint64_t> m_size;
    std::optional<double> m_modified;
    std::size_t skipping_ = 0; // depth inside a value that is skipped
    bool skipNext_ = false;    // the next value is skipped
};

// The dump adds the quotes and escapes what JSON requires, so a key such as a"b is written as
// "a\"b".
void appendString(std::string& out, const std::string& text) { out += Json(text).dump(); }

// Without a precision, to_chars gives the shortest text that reads back as the same double, so a
// saved fingerprint still compares equal after loading; 700000000 becomes 7e+08. At most 24
// characters are needed. finite() comes first because JSON has no text for infinity or NaN.
void appendNumber(std::string& out, double number) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, finite(number, "modified")).ptr;
    out.append(digits, end);
}

void appendNumber(std::string& out, std::uint64_t number) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// One outer map: [id, {key: value, …}, id, …].
template <class Inner, class AppendValue>
void appendPairs(std::string& out, const std::map<Uuid, Inner>& map, AppendValue appendValue) {
    out += '[';
    bool firstFolder = true;
    for (const auto& [id, inner] : map) {
        // exchange returns the old flag, so the first pair gets no comma and every later one does.
        if (!std::exchange(firstFolder, false)) out += ',';
        // The identifier's text goes in unescaped, so it must not contain a quote or a backslash.
        out += '"' + id.text() + "\",{";
        bool first = true;
        for (const auto& [key, value] : inner) {
            if (!std::exchange(first, false)) out += ',';
            appendString(out, key);
            out += ':';
            appendValue(value);
        }
        out += '}';
    }
    out += ']';
}

} // namespace

std::string encodeLedger(const WatchedFolderLedger& ledger) {
    std::size_t entries = 0;
    for (const auto& [id, inner] : ledger.folders) entries += inner.size();
    for (const auto& [id, inner] : ledger.outputs) entries += inner.size();
    std::string out;
    // Only an estimate to avoid repeated growth: 1,000 entries reserve 96,064 bytes, and longer
    // paths simply make the string grow.
    out.reserve(64 + entries * 96);
    out += "{\"folders\":";
    appendPairs(out, ledger.folders, [&](const WatchedFileFingerprint& fingerprint) {
        out += "{\"size\":";
        appendNumber(out, fingerprint.size);
        out += ",\"modified\":";
        appendNumber(out, fingerprint.modified);
        out += '}';
    });
    out += ",\"outputs\":";
    appendPairs(out, ledger.outputs, [&](const std::string& path) { appendString(out, path); });
    out += '}';
    return out;
}

WatchedFolderLedger decodeLedger(std::string_view text) {
    LedgerReader reader;
    if (!Json::sax_parse(text, &reader)) unreadable("it isn’t JSON");
    // The ledger is a member of a local, which return would copy, so the move has to be written
    // out.
    return std::move(reader.ledger);
}

std::optional<WatchedFileFingerprint> fingerprint(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    WatchedFileFingerprint result;
    result.size = std::uint64_t(info.st_size);
    // A time of exactly zero counts as no time and leaves `modified` at 0. Otherwise 978307201 s
    // and 500000000 ns give 1.5. The same file times always give the same double, so fingerprints
    // can be compared exactly.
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

// The folder's inner map stays even when its last entry goes, so such a ledger does not equal one
// that never knew the folder.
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
    // A generic lambda, because the two outer maps hold different inner types. `|=` keeps a true
    // from the outputs when no fingerprint goes. With keeping {"a.png"}, an entry "b.png" goes
    // from both maps; an empty set drops every entry.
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
    // Only the key is left out, not its path: if another input has the same output, that path is
    // still in the result.
    for (const auto& [key, path] : map->second)
        if (key != exceptKey) paths.insert(normalizedPath(path));
    return paths;
}

// Removes the folder's maps themselves, where prune with an empty set would leave them empty. An
// unknown folder changes nothing.
void WatchedFolderLedger::forget(const Uuid& folder) {
    folders.erase(folder);
    outputs.erase(folder);
}

WatchedFolderLedger loadLedger(const fs::path& file) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) return {};
    try {
        const QByteArray bytes = input.readAll();
        return decodeLedger(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception&) {
        return {};
    }
}

void saveLedger(const WatchedFolderLedger& ledger, const fs::path& file) {
    // Encoding comes first, so a ledger that cannot be encoded throws before the folder or the old
    // file is touched.
    const std::string bytes = encodeLedger(ledger);
    std::error_code error;
    // A folder that already exists is no error. The overload with an error code is used so that
    // the failure can be rethrown with the path and the system's number.
    fs::create_directories(file.parent_path(), error);
    if (error)
        throw Error("fileWriteFailed",
                    "The folder “" + file.parent_path().string() + "” couldn’t be made (" + error.message() + ").",
                    error.value());
    writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                        AtomicReplace::replaceExisting);
}

} // namespace pluff
