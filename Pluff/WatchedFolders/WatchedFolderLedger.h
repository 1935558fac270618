#pragma once
// What the watched-folder engine remembers between runs, in "watched-folders-ledger.json": for
// each folder, the last fingerprint of every input it processed, baselined, recognised as its own
// output or gave up on, and the output written for each input.
//
// - An input key is the file's path below the watched folder, components joined with "/", in the
//   case and Unicode form the file system gives.
// - A fingerprint is a file's size and content modification time (seconds since 2001-01-01
//   00:00:00 UTC, 0 without one); equal fingerprints mean an unchanged file. Nothing is read to
//   tell a change.
// - JSON: {"folders": [id, {key: {"size", "modified"}}, id, …], "outputs": [id, {key: path}, …]}:
//   each outer map is an array alternating the folder's identifier and its inner object. Either
//   key may be absent (an empty map), other keys are left alone; a value of the wrong type fails
//   the whole ledger, and so does a fingerprint without "size" (a whole number) or "modified" (a
//   finite number). A key met twice keeps its last value.
//
// Values only; the engine owns the one ledger and uses it on its own thread.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pluff {

struct WatchedFileFingerprint {
    std::uint64_t size = 0;
    double modified = 0;
    bool operator==(const WatchedFileFingerprint&) const = default;
};

// The fingerprint of a regular file (symbolic links followed); none for anything else, a missing
// file or one that cannot be examined.
std::optional<WatchedFileFingerprint> fingerprint(const std::filesystem::path& file);

struct WatchedFolderLedger {
    std::map<Uuid, std::map<std::string, WatchedFileFingerprint>> folders;
    std::map<Uuid, std::map<std::string, std::string>> outputs; // input key → output path

    bool operator==(const WatchedFolderLedger&) const = default;

    std::optional<WatchedFileFingerprint> fingerprint(const std::string& key, const Uuid& folder) const;
    void setFingerprint(const WatchedFileFingerprint& fingerprint, const std::string& key, const Uuid& folder);
    // True when a fingerprint was there.
    bool removeFingerprint(const std::string& key, const Uuid& folder);
    std::optional<std::filesystem::path> previousOutput(const std::string& key, const Uuid& folder) const;
    // Stores the standardized path.
    void setOutput(const std::filesystem::path& output, const std::string& key, const Uuid& folder);
    // Drops the folder's entries of every other key; true when any went. A folder's map that loses
    // all its entries stays, empty.
    bool prune(const Uuid& folder, const std::set<std::string>& keeping);
    // The outputs of the folder's other inputs, each as normalizedPath gives it.
    std::set<std::string> otherOutputs(const Uuid& folder, const std::string& exceptKey) const;
    // Forgets the folder.
    void forget(const Uuid& folder);
};

// The JSON text of a ledger, compact, and a ledger from its text (throws pluff::Error for text
// that does not read, as above). Both go straight between text and maps: a ledger of 100,000
// inputs is read and written without a JSON document in between.
std::string encodeLedger(const WatchedFolderLedger& ledger);
WatchedFolderLedger decodeLedger(std::string_view text);

// The ledger stored in the file; empty when it is missing or does not read.
WatchedFolderLedger loadLedger(const std::filesystem::path& file);
// Writes it atomically, making the folder first; throws pluff::Error, with the system's error
// number, when that fails.
void saveLedger(const WatchedFolderLedger& ledger, const std::filesystem::path& file);

} // namespace pluff
