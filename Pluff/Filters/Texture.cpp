/*
 * Holds image textures as raw file bytes with a picture decoded on demand, keeps them in a library
 * indexed by display name, and picks among them by name or tag. Bytes arrive from a file, JSON or
 * a setter into a shared constant buffer, and the first picture request decodes and caches them.
 * Setters write under a lock, release it, then announce the change. A library locks itself before
 * it locks a texture, so texture code must not call into a library while holding its own lock. A
 * tag pick draws from the picker bound to the calling thread, if there is one.
 */
#include "Pluff/Filters/Texture.h"

#include "Pluff/Filters/Announce.h"
#include "Pluff/Runtime/JsonBytes.h"

#include "PluffCore/Base/EnumText.h"
#include "PluffCore/Base/Log.h"
#include "PluffCore/Base/Values.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace pluff {

std::string_view textValue(TextureSearchType type) {
    switch (type) {
    case TextureSearchType::none: return "none";
    case TextureSearchType::tag: return "tag";
    case TextureSearchType::name: return "name";
    }
    // Reached by a value outside the enumerators, such as one made by a cast; it reads as none.
    return "none";
}

void to_json(Json& json, TextureSearchType type) { json = std::string(textValue(type)); }
void from_json(const Json& json, TextureSearchType& type) {
    type = readEnumText(json, allTextureSearchTypes, "TextureSearchType");
}

// --- Texture

Texture::Texture(std::string displayName, std::string fileName)
    : Texture(Uuid::random(), std::move(displayName), std::move(fileName)) {}

Texture::Texture(Uuid id, std::string displayName, std::string fileName)
    : id_(id), displayName_(std::move(displayName)), fileName_(std::move(fileName)) {
    adoptByMainThread(this);
}

std::shared_ptr<Texture> Texture::fromFile(const std::filesystem::path& path) {
    const std::string name = lastPathComponent(path.string());
    auto texture = std::make_shared<Texture>(name, name);
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened leaves imageData_ null, while an empty file gives a buffer of
    // zero bytes, which counts as data that does not decode.
    if (file) {
        TextureBytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.bad()) texture->imageData_ = std::make_shared<const TextureBytes>(std::move(bytes));
    }
    return texture;
}

// Needs no lock because id_ is const and set in the constructor.
Uuid Texture::id() const { return id_; }

std::string Texture::displayName() const {
    std::lock_guard lock(mutex_);
    return displayName_;
}

// The lock ends before the announcement because mutex_ is not recursive: a listener called
// directly that reads the name back would otherwise deadlock. A library holding this texture keeps
// the old name in its index until that index is rebuilt.
void Texture::setDisplayName(std::string name) {
    {
        std::lock_guard lock(mutex_);
        displayName_ = std::move(name);
    }
    announceChange();
}

std::string Texture::fileName() const {
    std::lock_guard lock(mutex_);
    return fileName_;
}

void Texture::setFileName(std::string name) {
    {
        std::lock_guard lock(mutex_);
        fileName_ = std::move(name);
    }
    announceChange();
}

std::vector<std::string> Texture::tags() const {
    std::lock_guard lock(mutex_);
    return tags_;
}

void Texture::setTags(std::vector<std::string> tags) {
    {
        std::lock_guard lock(mutex_);
        tags_ = std::move(tags);
    }
    announceChange();
}

bool Texture::hasTag(std::string_view tag) const {
    std::lock_guard lock(mutex_);
    return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

std::optional<Json> Texture::constraints() const {
    std::lock_guard lock(mutex_);
    return constraints_;
}

void Texture::setConstraints(std::optional<Json> constraints) {
    {
        std::lock_guard lock(mutex_);
        constraints_ = std::move(constraints);
    }
    announceChange();
}

// Hands out shared ownership instead of a copy, so a caller can go on reading its bytes after
// setImageData has put a new buffer in place.
std::shared_ptr<const TextureBytes> Texture::imageData() const {
    std::lock_guard lock(mutex_);
    return imageData_;
}

// Stores the bytes first and clears the cache second; in the reverse order a render between the
// two steps could cache the old picture again. The announcement comes from clearCachedImages.
void Texture::setImageData(std::optional<TextureBytes> data) {
    {
        std::lock_guard lock(mutex_);
        imageData_ = data ? std::make_shared<const TextureBytes>(std::move(*data)) : nullptr;
    }
    clearCachedImages();
}

// The cache has two levels: the outer optional says whether decoding was tried, the inner one
// holds the result. A failed decode is therefore remembered and not repeated on the next call.
// Decoding runs under the image lock, so a second thread waits for the result instead of decoding
// too.
std::optional<Image> Texture::image() const {
    auto data = imageData();
    std::lock_guard lock(imageMutex_);
    if (!cachedImage_) {
        std::optional<Image> decoded;
        if (data && !data->empty()) {
            try {
                decoded = Image::load(std::span<const std::uint8_t>(*data));
            } catch (const Error&) {
            }
        }
        cachedImage_ = std::move(decoded);
    }
    return *cachedImage_;
}

std::optional<Image> Texture::renderImage() const {
    auto picture = image();
    // The exchange tests and sets the flag in one atomic step, so of several render threads that
    // fail together, one logs.
    if (!picture && !reportedMissing_.exchange(true)) logs::effects().error("Texture " + fileName() + " is missing");
    return picture;
}

std::string Texture::sizeDescription() const {
    auto data = imageData();
    if (!data) return "No Image";
    const std::string bytes = binaryString(std::int64_t(data->size()));
    auto picture = image();
    // Data that is present but empty also ends here, since image() does not try to decode it.
    if (!picture) return "Unreadable Image - " + bytes;
    return std::to_string(picture->width()) + " × " + std::to_string(picture->height()) + " px, " + bytes;
}

void Texture::clearCachedImages() {
    {
        std::lock_guard lock(imageMutex_);
        cachedImage_.reset();
    }
    // Lets the next failed render log again, as the new data may be unusable for another reason.
    reportedMissing_ = false;
    announceChange();
}

void Texture::announceChange() { announce(this, &Texture::changed); }

void to_json(Json& json, const Texture& texture) {
    json = Json::object();
    json["id"] = texture.id();
    json["displayName"] = texture.displayName();
    json["fileName"] = texture.fileName();
    json["tags"] = texture.tags();
    if (auto constraints = texture.constraints()) json["constraints"] = *constraints;
    if (auto data = texture.imageData()) json["imageData"] = base64Text(*data);
}

// Builds the texture in a local pointer and assigns it last, so an exception from a bad field
// leaves the caller's pointer as it was. The fields are set without the lock or an announcement
// because nothing else can reach the object yet.
void from_json(const Json& json, std::shared_ptr<Texture>& texture) {
    requireObject(json, "Texture");
    auto id = readRequired<Uuid>(json, "id");
    std::string displayName, fileName;
    std::vector<std::string> tags;
    readOptional(json, "displayName", displayName);
    readOptional(json, "fileName", fileName);
    readOptional(json, "tags", tags);
    // The constructor that takes an id is private; this friend function can call it through new,
    // but make_shared could not.
    auto made = std::shared_ptr<Texture>(new Texture(id, std::move(displayName), std::move(fileName)));
    made->tags_ = std::move(tags);
    if (auto it = json.find("constraints"); it != json.end() && !it->is_null()) made->constraints_ = *it;
    std::string encoded;
    readUnlessNull(json, "imageData", encoded);
    // Tests the key itself because an empty string in encoded does not tell an absent field from a
    // present one, and an absent field must leave imageData_ null.
    if (json.contains("imageData") && !json["imageData"].is_null())
        made->imageData_ = std::make_shared<const TextureBytes>(bytesFromBase64(encoded, "imageData"));
    texture = std::move(made);
}

// --- Textures

Textures::Textures(std::vector<std::shared_ptr<Texture>> textures) : textures_(std::move(textures)) {
    adoptByMainThread(this);
    rebuildIndexLocked();
}

std::vector<std::shared_ptr<Texture>> Textures::textures() const {
    std::lock_guard lock(mutex_);
    return textures_;
}

void Textures::setTextures(std::vector<std::shared_ptr<Texture>> textures) {
    {
        std::lock_guard lock(mutex_);
        textures_ = std::move(textures);
        rebuildIndexLocked();
    }
    announceChange();
}

void Textures::add(const std::vector<std::shared_ptr<Texture>>& textures) {
    {
        std::lock_guard lock(mutex_);
        textures_.insert(textures_.end(), textures.begin(), textures.end());
        rebuildIndexLocked();
    }
    announceChange();
}

// Matches by id, so a different object with the same id is removed as well. The change is
// announced even when nothing matched.
void Textures::remove(const Texture& texture) {
    const Uuid id = texture.id();
    {
        std::lock_guard lock(mutex_);
        std::erase_if(textures_, [&](const auto& t) { return t->id() == id; });
        rebuildIndexLocked();
    }
    announceChange();
}

void Textures::rebuildIndex() {
    {
        std::lock_guard lock(mutex_);
        rebuildIndexLocked();
    }
    announceChange();
}

// Callers hold mutex_, except the constructor, whose object is not shared yet. Entries are
// dereferenced unchecked, so the list must hold no null pointers.
void Textures::rebuildIndexLocked() {
    index_.clear();
    for (const auto& t : textures_) index_[t->displayName()] = t;
}

std::map<std::string, std::shared_ptr<Texture>> Textures::texturesDict() const {
    std::lock_guard lock(mutex_);
    return index_;
}

std::shared_ptr<Texture> Textures::texture(std::string_view displayName) const {
    std::lock_guard lock(mutex_);
    auto it = index_.find(std::string(displayName));
    return it == index_.end() ? nullptr : it->second;
}

// Works on a copy of the list, so the library is not locked while the textures are asked for their
// tags.
std::vector<std::shared_ptr<Texture>> Textures::textures(std::string_view tag) const {
    std::vector<std::shared_ptr<Texture>> found;
    for (const auto& t : textures())
        if (t->hasTag(tag)) found.push_back(t);
    return found;
}

// Walks the index, not the list: a texture shadowed by a later one of the same name adds no tags
// here, though textures(tag) still finds it.
std::set<std::string> Textures::allTags() const {
    std::set<std::string> tags;
    for (const auto& [name, t] : texturesDict())
        for (auto& tag : t->tags()) tags.insert(std::move(tag));
    return tags;
}

std::shared_ptr<Texture> Textures::randomTexture(std::string_view tag) const {
    auto candidates = textures(tag);
    if (candidates.empty()) return nullptr;
    if (SeededTexturePicker* picker = currentTexturePicker()) {
        std::vector<std::pair<std::string, std::shared_ptr<Texture>>> named;
        // Names are copied before sorting because another thread could rename a texture midway and
        // upset the order. The stable sort keeps list order for equal names. With Rust, Dust and
        // Fog, a draw of 7 gives index 7 mod 3 = 1 in Dust, Fog, Rust, so Fog.
        for (auto& t : candidates) named.emplace_back(t->displayName(), t);
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return named[pickIndex(picker->next(), named.size())].second;
    }
    thread_local std::mt19937_64 source{std::random_device{}()};
    return candidates[pickIndex(source(), candidates.size())];
}

void Textures::announceChange() { announce(this, &Textures::changed); }

std::vector<std::string> textureChoices(const Textures* textures, TextureSearchType type) {
    if (!textures) return {};
    if (type != TextureSearchType::name) {
        const auto tags = textures->allTags();
        return {tags.begin(), tags.end()};
    }
    std::vector<std::string> names;
    for (const auto& [name, texture] : textures->texturesDict()) names.push_back(name);
    return names; // the index is a sorted map: sorted, each once
}

// --- seeded choice

std::uint64_t SeededRandomGenerator::next() {
    // The state moves by this fixed step alone; the mixing below works on a copy. Unsigned
    // overflow wraps, which the algorithm relies on. Changing a constant or shift would change the
    // textures picked for existing seeds.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t SeededTexturePicker::next() {
    std::lock_guard lock(mutex_);
    return generator_.next();
}

namespace {
thread_local SeededTexturePicker* boundPicker = nullptr;
}

SeededTexturePicker* currentTexturePicker() { return boundPicker; }

// Stores a plain pointer, so the picker must outlive the binding. Bindings must end on the thread
// that made them, in reverse order, or the wrong picker is restored.
TexturePickerBinding::TexturePickerBinding(SeededTexturePicker* picker) : previous_(boundPicker) { boundPicker = picker; }
TexturePickerBinding::~TexturePickerBinding() { boundPicker = previous_; }

// The count must not be zero; randomTexture returns early when it has no candidates. A draw of 10
// with 4 entries gives index 2.
std::size_t pickIndex(std::uint64_t draw, std::size_t count) { return std::size_t(draw % count); }

} // namespace pluff
