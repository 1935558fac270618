/*
 * Turns effect packs into sealed JSON files and back, and carries the edits made to a loaded pack.
 * `open` reads the file within its size limit, `openSealed` decrypts and parses it, and `fromJson`
 * builds the texture library before the effects that share it, then records the digest. Writing
 * runs the other way, from `toJson` through sealing to an atomic file write. Saving does not
 * record a digest, so the caller follows `save` with `markSaved`. Edits change a field or list
 * first and then announce it.
 */
#include "Pluff/Effects/PluffPack.h"

#include "Pluff/Filters/Announce.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/JsonBytes.h"

#include "PluffCore/Base/AtomicFile.h"
#include "PluffCore/Base/Uuid.h"

#include <algorithm>
#include <fstream>

namespace pluff {

namespace {

// An absent text stays none instead of becoming empty bytes, so `toJson` leaves the key out again.
std::optional<Bytes> optionalBytes(const Json& json, const char* key) {
    std::optional<std::string> text;
    readOptional(json, key, text);
    if (!text) return std::nullopt;
    return bytesFromBase64(*text, key);
}

// Being `[[noreturn]]`, it can end a catch block in a function that must return a value.
[[noreturn]] void unreadable(const std::string& fileName, const std::string& why) {
    throw Error("packUnreadable", "The effect pack “" + fileName + "” couldn’t be opened. " + why);
}

// Packs and previews both go through here, so `openSealed` reads either in the same way.
Bytes sealedJson(const Json& json, const PackSealingKey& key) {
    const std::string text = json.dump(2);
    return sealPackData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), key);
}

void writePackFile(const std::filesystem::path& path, const Bytes& data, const std::string& name) {
    try {
        writeFileAtomically(path, data, AtomicReplace::replaceExisting);
    } catch (const Error& e) {
        // Callers get one error code for a failed write, with the underlying reason at the end of
        // the message.
        throw Error("packNotSaved", "The effect pack “" + name + "” couldn’t be saved. " + e.what());
    }
}

} // namespace

// --- SoundTrack

SoundTrack::SoundTrack() : id_(newUuidString()) { adoptByMainThread(this); }

std::shared_ptr<SoundTrack> SoundTrack::fromJson(const Json& json) {
    requireObject(json, "SoundTrack");
    auto track = std::make_shared<SoundTrack>();
    // Replaces the random id the constructor drew. Fields are set directly, not through the
    // setters, so loading emits no `changed`.
    track->id_ = readRequired<std::string>(json, "id");
    readOptional(json, "displayName", track->displayName_);
    track->soundTrackData_ = optionalBytes(json, "soundTrackData");
    track->imageData_ = optionalBytes(json, "imageData");
    return track;
}

Json SoundTrack::toJson() const {
    Json json = Json::object();
    json["id"] = id_;
    json["displayName"] = displayName_;
    if (soundTrackData_) json["soundTrackData"] = base64Text(*soundTrackData_);
    if (imageData_) json["imageData"] = base64Text(*imageData_);
    return json;
}

// The signal comes from the track, and the pack does not pass it on. `hasUnsavedChanges` still
// notices the edit, because the pack's JSON contains its tracks.
void SoundTrack::setDisplayName(std::string name) {
    displayName_ = std::move(name);
    emit changed();
}
void SoundTrack::setSoundTrackData(std::optional<Bytes> data) {
    soundTrackData_ = std::move(data);
    emit changed();
}
void SoundTrack::setImageData(std::optional<Bytes> data) {
    imageData_ = std::move(data);
    emit changed();
}

std::optional<Image> SoundTrack::image() const {
    if (!imageData_) return std::nullopt;
    try {
        return Image::load(*imageData_);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// --- PluffPack

PluffPack::PluffPack(PackEffectType type, std::string name, std::vector<std::shared_ptr<Effect>> effects,
                     PackLocation location)
    : id_(newUuidString()), type_(type), name_(std::move(name)), location_(location),
      textures_(std::make_shared<Textures>()) {
    adoptByMainThread(this);
    // The effects get this library because it is the one `toJson` writes as the pack's textures.
    for (const auto& effect : effects) effect->setTextures(textures_);
    effects_ = std::move(effects);
}

std::shared_ptr<PluffPack> PluffPack::fromJson(const Json& json, PackLocation location,
                                               std::optional<std::filesystem::path> packURL) {
    requireObject(json, "PluffPack");
    // `std::make_shared` cannot reach the private constructor, hence the plain `new`. That
    // constructor leaves the members at their defaults, which optional fields keep when absent,
    // and does not hand the object to the main thread, so the next line does.
    auto pack = std::shared_ptr<PluffPack>(new PluffPack());
    adoptByMainThread(pack.get());
    pack->id_ = readRequired<std::string>(json, "id");
    readOptional(json, "type", pack->type_);
    readOptional(json, "name", pack->name_);
    readOptional(json, "subTitle", pack->subTitle_);
    pack->location_ = location;
    pack->packURL_ = std::move(packURL);

    std::vector<std::shared_ptr<Texture>> textures;
    readOptional(json, "textures", textures);
    // Made even when the JSON lists no textures, and before the effects, since each of them is
    // given this library as it is read.
    pack->textures_ = std::make_shared<Textures>(std::move(textures));

    // A missing key becomes a null value and so fails the same list check as a value of the wrong
    // type.
    const Json& effects = json.contains("effects") ? json["effects"] : Json();
    if (!effects.is_array()) throwDecoding("effects", "not a list of effects");
    for (const Json& effect : effects) pack->effects_.push_back(Effect::fromJson(effect, pack->textures_));

    if (auto it = json.find("soundTracks"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) throwDecoding("soundTracks", "not a list of sound tracks");
        for (const Json& track : *it) pack->soundTracks_.push_back(SoundTrack::fromJson(track));
    }
    // Must come last, when all lists are filled. The digest is taken from the pack's own JSON, not
    // from the text that was read, so defaults filled in while reading do not count as unsaved
    // changes.
    pack->markSaved();
    return pack;
}

Json PluffPack::toJson() const {
    Json json = Json::object();
    json["id"] = id_;
    json["type"] = type_;
    json["name"] = name_;
    json["subTitle"] = subTitle_;
    Json effects = Json::array();
    for (const auto& effect : effects_) effects.push_back(effect->toJson());
    json["effects"] = std::move(effects);
    if (textures_) {
        Json textures = Json::array();
        for (const auto& texture : textures_->textures()) textures.push_back(*texture);
        json["textures"] = std::move(textures);
    }
    Json tracks = Json::array();
    for (const auto& track : soundTracks_) tracks.push_back(track->toJson());
    json["soundTracks"] = std::move(tracks);
    return json;
}

Bytes PluffPack::readSealedFile(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Tested before `error`, which can be set for a missing file as well; the other way round a
    // missing pack would be reported as unreadable.
    if (status.type() == std::filesystem::file_type::not_found)
        throw Error("fileNotFound", "The effect pack “" + name + "” couldn’t be found.");
    if (error) unreadable(name, "It couldn’t be read: " + error.message() + ".");
    // A pipe would block and a device never end: only a file is read.
    if (!std::filesystem::is_regular_file(status))
        unreadable(name, "It isn’t a file Pluff can read (it is " + fileKindName(status.type()) + ").");
    const auto size = std::filesystem::file_size(path, error);
    if (error) unreadable(name, "It couldn’t be read.");
    // Checked before the buffer is allocated. The limit itself, 512 × 1,048,576 = 536,870,912
    // bytes, is still accepted.
    if (size > maxPackFileBytes) unreadable(name, "It’s larger than any effect pack can be.");
    std::ifstream in(path, std::ios::binary);
    Bytes sealed(size);
    // The file may change after its size was taken: if it shrank the read fails, and if it grew
    // `peek` finds another byte. An empty file passes here and is refused on opening as shorter
    // than nonce and tag.
    if (!in.read(reinterpret_cast<char*>(sealed.data()), std::streamsize(size)) || in.peek() != EOF)
        unreadable(name, "It couldn’t be read.");
    return sealed;
}

std::shared_ptr<PluffPack> PluffPack::open(const std::filesystem::path& path, PackLocation location,
                                           const PackSealingKey& key) {
    return openSealed(readSealedFile(path), path.filename().string(), location, path, key);
}

std::shared_ptr<PluffPack> PluffPack::openSealed(std::span<const std::uint8_t> sealed, const std::string& fileName,
                                                 PackLocation location, std::optional<std::filesystem::path> packURL,
                                                 const PackSealingKey& key) {
    // Repeated here for bytes that did not come through `readSealedFile`.
    if (sealed.size() > maxPackFileBytes) unreadable(fileName, "It’s larger than any effect pack can be.");
    Bytes plain;
    try {
        plain = openSealedPackData(sealed, key);
    } catch (const Error&) {
        unreadable(fileName, "It’s damaged, or it wasn’t made for this copy of Pluff.");
    }
    // A separate block, so that data which opened under the key but is no valid pack gets its own
    // message. `packURL` may be moved away here, as a failure leaves no pack that would need it.
    try {
        return fromJson(parseJson(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())), location,
                        std::move(packURL));
    } catch (const Error&) {
        unreadable(fileName, "Its contents aren’t an effect pack this version of Pluff understands.");
    }
}

Bytes PluffPack::sealedData(const PackSealingKey& key) const { return sealedJson(toJson(), key); }

void PluffPack::save(std::optional<std::filesystem::path> path, const PackSealingKey& key) {
    const std::optional<std::filesystem::path> target = path ? path : packURL_;
    if (!target) throw Error("packNotSaved", "The effect pack “" + name_ + "” has no file to be saved to.");
    writePackFile(*target, sealedData(key), name_);
    // Reached only when the write succeeded, so a failed save to a new path leaves the pack tied
    // to its old file. The location stays as it was; `setFile` changes both.
    packURL_ = target;
}

// Emits no `changed`, unlike the setters below.
void PluffPack::setFile(std::optional<std::filesystem::path> file, PackLocation location) {
    packURL_ = std::move(file);
    location_ = location;
}

void PluffPack::savePreview(const std::filesystem::path& path, const PackSealingKey& key) const {
    // The marks go into the file only: the loaded effects, which renders and editors share, never
    // change for the save.
    Json json = toJson();
    for (Json& effect : json["effects"]) {
        Json marked = Json::object(); // the mark where the effect's own JSON puts it, after "build"
        // Inside this loop `key` is a field name and hides the sealing key, which is visible again
        // for the write below.
        for (auto& [key, value] : effect.items()) {
            marked[key] = std::move(value);
            if (key == "build") marked["previewOnly"] = true;
        }
        // Set again after the loop for effects whose JSON has no "build", and to override a
        // "previewOnly" value copied from the effect itself.
        marked["previewOnly"] = true;
        effect = std::move(marked);
    }
    writePackFile(path, sealedJson(json, key), name_);
}

// The tree's own hash: no text of the whole pack (textures and sounds in Base64) is made for it.
void PluffPack::markSaved() { savedDigest_ = std::hash<Json>{}(toJson()); }

// Builds the whole JSON on each call, so the cost grows with the pack's textures and sounds.
// Content decides, not the number of edits: a pack renamed from A to B and back to A has no
// unsaved changes.
bool PluffPack::hasUnsavedChanges() const { return savedDigest_ && *savedDigest_ != std::hash<Json>{}(toJson()); }

// One marked effect is enough; a pack without effects is not a preview.
bool PluffPack::isPreview() const {
    return std::any_of(effects_.begin(), effects_.end(), [](const auto& effect) { return effect->isPreviewOnly(); });
}

// Called after the new state is in place, since directly connected slots run before `emit` returns
// and read the pack. The setters call it even when the value is the same.
void PluffPack::announce() { emit changed(); }

void PluffPack::setID(std::string id) {
    id_ = std::move(id);
    announce();
}
void PluffPack::setType(PackEffectType type) {
    type_ = type;
    announce();
}
void PluffPack::setName(std::string name) {
    name_ = std::move(name);
    announce();
}
void PluffPack::setSubTitle(std::string subTitle) {
    subTitle_ = std::move(subTitle);
    announce();
}
// Announced, but never an unsaved change: `toJson` does not write this flag.
void PluffPack::setEnabled(bool enabled) {
    enabled_ = enabled;
    announce();
}

// The effects are stored as they come, without being given the pack's library; the constructor and
// `addNewEffect` do that for theirs.
void PluffPack::setEffects(std::vector<std::shared_ptr<Effect>> effects) {
    effects_ = std::move(effects);
    announce();
}

void PluffPack::setSoundTracks(std::vector<std::shared_ptr<SoundTrack>> tracks) {
    soundTracks_ = std::move(tracks);
    announce();
}

std::shared_ptr<Effect> PluffPack::addNewEffect() {
    auto effect = std::make_shared<Effect>("New Effect");
    effect->setTextures(textures_);
    effects_.push_back(effect);
    announce();
    return effect;
}

std::shared_ptr<Effect> PluffPack::duplicateEffect(const Effect& source) {
    // A copy with new ids for itself and its steps: removing one never removes the other.
    Json json = source.toJson();
    // The id must be replaced before the effect is built, because `removeEffect` matches by id and
    // would otherwise take both. Going through JSON gives a separate object, built on this pack's
    // library.
    json["id"] = newUuidString();
    json["name"] = source.name() + " Copy";
    auto copy = Effect::fromJson(json, textures_);
    effects_.push_back(copy);
    announce();
    return copy;
}

void PluffPack::removeEffect(const Effect& effect) {
    // Copied before erasing: `effect` may be owned by this list alone and be destroyed while the
    // remaining ids are still compared.
    const std::string id = effect.id();
    const auto before = effects_.size();
    std::erase_if(effects_, [&](const auto& e) { return e->id() == id; });
    // An effect that is not in the pack changes nothing and announces nothing.
    if (effects_.size() != before) announce();
}

void PluffPack::addTextures(const std::vector<std::shared_ptr<Texture>>& textures) {
    if (!textures_) return;
    textures_->add(textures);
    announce();
}

void PluffPack::removeSoundTrack(const SoundTrack& track) {
    std::erase_if(soundTracks_, [&](const auto& t) { return t->id() == track.id(); });
    // Announced even when no track matched, unlike in `removeEffect`.
    announce();
}

} // namespace pluff
