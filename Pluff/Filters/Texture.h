#pragma once
// Textures: the images a pack carries for its texture, border and mask filters, and the seeded
// texture choice that makes look rendering repeatable.
//
// - A `Texture` holds the bytes of an image file as they were added (never re-encoded), a display
//   name (what filters and recipes name it by), a file name, tags and constraints. Its picture is
//   decoded through the image layer (`Image::load`, so the layer's format and size limits apply)
//   on first use and cached under the texture's image lock.
// - Constraints: what a pack author notes about where a texture fits. The filters do not read
//   them; a new texture has none, and whatever a pack stored is kept through a save as it was read.
// - A `Textures` library is one pack's list of textures in order, with a name index from display
//   name to texture, rebuilt from the list (a later texture with an equal display name wins).
// - Tags and names match exactly: no case folding, no trimming ("dust" does not find "Dust").
// - Observable: `changed` is announced on the main thread (queued there when a change is made on
//   another thread). Every member is thread-safe: renders read textures on their own threads while
//   the pack editor changes them on the main thread.
//
// Random choice: `Textures::randomTexture(tagged:)` picks among the textures carrying a tag. While
// a `SeededTexturePicker` is bound to the calling thread (`TexturePickerBinding`), the candidates are
// sorted by display name and the picker's generator chooses, so a render can be repeated exactly;
// otherwise a random source does.

#include "Pluff/Filters/FilterImage.h"

#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Image/Image.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pluff {

// How a filter's texture name selects a texture: none, a texture carrying that tag, or the texture
// with that display name. JSON text values "none", "tag", "name".
enum class TextureSearchType { none, tag, name };
inline constexpr std::array<TextureSearchType, 3> allTextureSearchTypes{TextureSearchType::none, TextureSearchType::tag,
                                                                        TextureSearchType::name};
std::string_view textValue(TextureSearchType type);
void to_json(Json& json, TextureSearchType type);
void from_json(const Json& json, TextureSearchType& type);

using TextureBytes = std::vector<std::uint8_t>;

class Texture : public QObject {
    Q_OBJECT
public:
    // A texture without data, with a new id and the given names.
    explicit Texture(std::string displayName = {}, std::string fileName = {});
    // The file's last path component as display and file name, no tags, no constraints, and the
    // file's bytes as image data (none when the file cannot be read). Never fails.
    static std::shared_ptr<Texture> fromFile(const std::filesystem::path& path);

    Uuid id() const;
    std::string displayName() const;
    void setDisplayName(std::string name);
    std::string fileName() const;
    void setFileName(std::string name);
    // In order; duplicates are allowed.
    std::vector<std::string> tags() const;
    void setTags(std::vector<std::string> tags);
    bool hasTag(std::string_view tag) const;
    std::optional<Json> constraints() const;
    void setConstraints(std::optional<Json> constraints);

    std::shared_ptr<const TextureBytes> imageData() const;
    // New data drops the cached picture and announces the change.
    void setImageData(std::optional<TextureBytes> data);

    // The picture decoded from the data, cached; none when there is no data or it does not decode.
    std::optional<Image> image() const;
    // The picture for rendering. A texture without a usable picture logs "Texture <file name> is
    // missing" ("Effects") once, until its data changes, and gives none: it then draws nothing.
    std::optional<Image> renderImage() const;
    // "No Image" without data; otherwise "<width> × <height> px, <bytes>", the sides in whole pixels
    // and the byte count in binary units ("1.5 MB"); data that does not decode shows its byte count
    // after "Unreadable Image - ".
    std::string sizeDescription() const;
    // Drops the cached picture and announces the change.
    void clearCachedImages();

signals:
    void changed();

private:
    void announceChange();

    const Uuid id_;
    mutable std::mutex mutex_; // the fields below
    std::string displayName_;
    std::string fileName_;
    std::vector<std::string> tags_;
    std::optional<Json> constraints_;
    std::shared_ptr<const TextureBytes> imageData_;

    mutable std::mutex imageMutex_; // the texture's image lock: the cache below
    mutable std::optional<std::optional<Image>> cachedImage_;
    mutable std::atomic<bool> reportedMissing_{false};

    friend void from_json(const Json& json, std::shared_ptr<Texture>& texture);
    Texture(Uuid id, std::string displayName, std::string fileName);
};

// JSON of a texture: {"id", "displayName", "fileName", "tags", "constraints" (only when set),
// "imageData" (Base64 of the file's bytes, only when set)}. Reading requires "id" (a UUID), takes
// the rest as optional and throws pluff::Error("decodingFailed") on a wrong type or bad Base64.
void to_json(Json& json, const Texture& texture);
void from_json(const Json& json, std::shared_ptr<Texture>& texture);

class Textures : public QObject {
    Q_OBJECT
public:
    explicit Textures(std::vector<std::shared_ptr<Texture>> textures = {});

    std::vector<std::shared_ptr<Texture>> textures() const;
    void setTextures(std::vector<std::shared_ptr<Texture>> textures);
    // Appends and rebuilds the name index.
    void add(const std::vector<std::shared_ptr<Texture>>& textures);
    // Removes every texture with its id from the list and rebuilds the name index from what is left
    // (a texture renamed since the last rebuild leaves no stale name behind, and a texture its name
    // had shadowed comes back into the index).
    void remove(const Texture& texture);
    // Display names are read again from the textures (after a rename).
    void rebuildIndex();

    // The name index (display name → texture).
    std::map<std::string, std::shared_ptr<Texture>> texturesDict() const;
    std::shared_ptr<Texture> texture(std::string_view displayName) const;
    // Every texture of the list whose tags contain exactly `tag`, in list order.
    std::vector<std::shared_ptr<Texture>> textures(std::string_view tag) const;
    // Every tag of the textures in the name index, each once.
    std::set<std::string> allTags() const;
    // One texture carrying the tag (see the header comment), or none.
    std::shared_ptr<Texture> randomTexture(std::string_view tag) const;

signals:
    void changed();

private:
    void rebuildIndexLocked();
    void announceChange();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Texture>> textures_;
    std::map<std::string, std::shared_ptr<Texture>> index_;
};

// The names a texture picker offers for a search type, sorted and each once: the display names of
// the name index for `name`, the tags of the textures in the name index otherwise (`tag`, and
// `none` too). Empty without a library.
std::vector<std::string> textureChoices(const Textures* textures, TextureSearchType type);

// A random number generator with one 64-bit state, advanced by SplitMix64 steps.
class SeededRandomGenerator {
public:
    explicit SeededRandomGenerator(std::uint64_t seed = 0) : state_(seed) {}
    std::uint64_t next();
    std::uint64_t state() const { return state_; }

private:
    std::uint64_t state_;
};

// The generator behind one repeatable render, with its lock.
class SeededTexturePicker {
public:
    explicit SeededTexturePicker(std::uint64_t seed) : generator_(seed) {}
    // The next draw, taken under the lock.
    std::uint64_t next();

private:
    std::mutex mutex_;
    SeededRandomGenerator generator_;
};

// The picker bound to the calling thread, or none.
SeededTexturePicker* currentTexturePicker();

// Binds a picker to the calling thread for its lifetime; the binding it replaced comes back when it
// ends. Bindings nest; each thread has its own.
class TexturePickerBinding {
public:
    explicit TexturePickerBinding(SeededTexturePicker* picker);
    ~TexturePickerBinding();
    TexturePickerBinding(const TexturePickerBinding&) = delete;
    TexturePickerBinding& operator=(const TexturePickerBinding&) = delete;

private:
    SeededTexturePicker* previous_;
};

// A draw turned into an index below `count` (r mod count; no rejection of biased draws).
std::size_t pickIndex(std::uint64_t draw, std::size_t count);

} // namespace pluff
