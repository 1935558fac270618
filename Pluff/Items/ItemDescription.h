#pragma once
// What an item keeps of its AI descriptions: the result in use, the caption in use, what each was
// made from, the description state the interface shows, and a small cache of earlier results.
//
// - A snapshot records the picture a description was made from: the settings and the item's
//   geometry under them, the description context, and the working copy with its size and
//   modification date. Whether a description still fits an item is decided by comparing a
//   snapshot with the item as it is now (`matches`), never by time.
// - The records are plain values. The item keeps them under its description lock; the
//   description service writes them on the main thread, exports and watched folders read them on
//   their own threads.

#include "Pluff/Items/ImageGeometry.h"
#include "Pluff/Params/ProcessParams.h"

#include "PluffCore/Base/Json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class Item;

// The AI outputs a request or a set of settings asks for.
struct ImageAIOutputs {
    bool filename = false; // a file-name slug (the rename uses the describe token)
    bool caption = false;  // an alt-text caption (the metadata writes the description)
    bool any() const { return filename || caption; }
    // Every output of `other` is here too.
    bool contains(const ImageAIOutputs& other) const {
        return (filename || !other.filename) && (caption || !other.caption);
    }
    ImageAIOutputs united(const ImageAIOutputs& other) const {
        return {filename || other.filename, caption || other.caption};
    }
    bool operator==(const ImageAIOutputs&) const = default;
};

// The outputs a set of settings asks for: a slug when the rename, not bypassed and on, uses the
// describe token; a caption when the metadata, not bypassed, writes its fields with the
// description from the describer.
ImageAIOutputs aiOutputs(const ProcessParams& settings);

// The description state of one item, in this order.
enum class ImageDescriptionStatus {
    idle,      // nothing asked yet
    pending,   // a job for the item is queued or running
    ready,     // a result was applied
    failed,    // the last job failed; the item's error holds the message
    cancelled, // the item's job was cancelled
};

// The cleaned outcome of one description; a text that was not asked for may be empty.
struct ImageDescriptionResult {
    std::string filenameSlug;
    std::string caption;
    bool operator==(const ImageDescriptionResult&) const = default;
};
// JSON: {"filenameSlug": …, "caption": …}, both required when read.
void to_json(Json& json, const ImageDescriptionResult& result);
void from_json(const Json& json, ImageDescriptionResult& result); // throws pluff::Error

struct ImageDescriptionSnapshot {
    ProcessParams settings;
    ImageGeometry geometry;
    std::string context;
    std::filesystem::path sourceURL;
    std::uint64_t sourceSize = 0; // 0 when the file was missing or unreadable
    std::optional<std::filesystem::file_time_type> sourceModified;
    bool processed = false; // made from the processed picture (every snapshot the service makes)

    // The snapshot of the item as it is now under `settings`: its geometry, its working copy's
    // size and date (0 and none when the file is missing or unreadable), `processed` set.
    static ImageDescriptionSnapshot of(const Item& item, const ProcessParams& settings, const std::string& context);

    // Equal contexts and `processed` flags; when processed, the same rendered content and equal
    // geometry; then equal sources, sizes and dates.
    bool operator==(const ImageDescriptionSnapshot& other) const;
    // Whether a description made from this snapshot still fits the item under `settings` and
    // `context`. The cheap tests come first; the last two read the file's attributes.
    bool matches(const Item& item, const ProcessParams& settings, const std::string& context) const;
};

struct ImageDescriptionCacheEntry {
    ImageDescriptionSnapshot snapshot;
    ImageAIOutputs outputs;
    ImageDescriptionResult result;
    // The entry answers a request for `outputs` of the picture `snapshot` was taken of.
    bool fits(const ImageDescriptionSnapshot& request, const ImageAIOutputs& wanted) const {
        return snapshot == request && outputs.contains(wanted);
    }
};

inline constexpr std::size_t descriptionCacheLimit = 8;

// Every description field of an item.
struct ItemDescriptionState {
    std::optional<ImageDescriptionResult> result;       // the result in use
    std::optional<ImageDescriptionSnapshot> filenameSnapshot;
    std::optional<std::string> captionText;             // the caption in use
    std::optional<ImageDescriptionSnapshot> captionSnapshot;
    std::vector<ImageDescriptionCacheEntry> cache;      // oldest first, at most descriptionCacheLimit
    ImageDescriptionStatus status = ImageDescriptionStatus::idle;
    std::optional<std::string> error;                   // why the last job failed
    ImageAIOutputs lastOutputs;                         // what was last asked for
};

// The file size and modification date a snapshot records of a working copy.
struct SourceFileFacts {
    std::uint64_t size = 0;
    std::optional<std::filesystem::file_time_type> modified;
    static SourceFileFacts of(const std::filesystem::path& file);
};

} // namespace pluff
