#pragma once
// Effect packs: a pack's effects, the texture library they share and its sound tracks, with the
// pack's JSON and its sealed file (PackSealing.h).
//
// - Observable: `changed` after every change of the pack's own fields and lists (effects announce
//   their own changes). Packs are edited on the main thread; packs are read from files on any
//   thread and their objects handed to the main thread as they are made.
// - JSON (keys are the field names, in this order): {"id", "type" ("effect"|"border"), "name",
//   "subTitle", "effects" [Effect.h], "textures" [Texture.h] (only with a library), "soundTracks"
//   [{"id", "displayName", "soundTrackData" (Base64, only when set), "imageData" (Base64, only when
//   set)}]}. Reading requires "id" (text) and "effects" (a list); the rest is optional (type effect,
//   empty names, an empty library, no tracks). A wrong type throws pluff::Error("decodingFailed").
//   Whether a pack is enabled, where it lies and its file are not stored in the pack.
// - Unsaved changes: a pack remembers a digest of its JSON as its file holds it (as read, or as
//   last marked saved once written) and differs from its file while its JSON now gives another
//   digest. A pack made in the program has nothing remembered until it is marked.
// - Previews ("*.pluffEffectPreview", `savePreview`): the pack's file with every effect marked
//   preview-only ("previewOnly": true, Effect.h). A preview can be downloaded and tried out; the
//   pack manager never installs or loads one (`isPreview`).
// - Pack files are untrusted: a file above `maxPackFileBytes` is refused before it is read; images
//   inside are decoded by the image layer within its limits only when drawn.

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PackSealing.h"
#include "Pluff/Filters/Texture.h"

#include "PluffCore/Base/Json.h"
#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Image/Image.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pluff {

// What a pack's effects are for: the same two kinds as an effect's (Effect.h).
using PackEffectType = EffectType;

// Where a loaded pack comes from.
enum class PackLocation { bundle, installed, external, preview, downloadable };

inline constexpr const char* packFileExtension = "pluffEffectPack";
inline constexpr const char* packPreviewExtension = "pluffEffectPreview";
inline constexpr std::uintmax_t maxPackFileBytes = std::uintmax_t(512) << 20;

class SoundTrack : public QObject {
    Q_OBJECT
public:
    // A new track: a new id, no name, no sound, no cover.
    SoundTrack();
    static std::shared_ptr<SoundTrack> fromJson(const Json& json);
    Json toJson() const;

    const std::string& id() const { return id_; }
    std::string displayName() const { return displayName_; }
    void setDisplayName(std::string name);
    const std::optional<Bytes>& soundTrackData() const { return soundTrackData_; }
    void setSoundTrackData(std::optional<Bytes> data);
    const std::optional<Bytes>& imageData() const { return imageData_; }
    void setImageData(std::optional<Bytes> data);
    // The cover decoded from its bytes; none without bytes or when they do not decode.
    std::optional<Image> image() const;

signals:
    void changed();

private:
    std::string id_;
    std::string displayName_;
    std::optional<Bytes> soundTrackData_;
    std::optional<Bytes> imageData_;
};

class PluffPack : public QObject {
    Q_OBJECT
public:
    // A new pack: a new id, the given type and name, an empty subtitle, a new empty texture library,
    // no sound tracks, enabled, no file. The effects get the pack's library.
    PluffPack(PackEffectType type, std::string name, std::vector<std::shared_ptr<Effect>> effects,
              PackLocation location = PackLocation::external);

    static std::shared_ptr<PluffPack> fromJson(const Json& json, PackLocation location,
                                               std::optional<std::filesystem::path> packURL = std::nullopt);
    Json toJson() const;

    // Reads and opens a sealed pack file. Throws pluff::Error: "packUnreadable" (too large, not
    // sealed under the key, not a pack's JSON; the message is for the user) or "fileNotFound".
    static std::shared_ptr<PluffPack> open(const std::filesystem::path& path, PackLocation location,
                                           const PackSealingKey& key = currentPackSealingKey());
    // The same for sealed bytes already read; `fileName` names the pack in messages, `packURL`
    // becomes the pack's file.
    static std::shared_ptr<PluffPack> openSealed(std::span<const std::uint8_t> sealed, const std::string& fileName,
                                                 PackLocation location, std::optional<std::filesystem::path> packURL,
                                                 const PackSealingKey& key = currentPackSealingKey());
    // The bytes of a pack file, refused as `open` refuses them when too large or unreadable.
    static Bytes readSealedFile(const std::filesystem::path& path);
    // The sealed bytes of the pack.
    Bytes sealedData(const PackSealingKey& key = currentPackSealingKey()) const;
    // Writes the sealed pack to `path` (its own file when none is given) atomically; the pack's
    // file becomes that path. Throws pluff::Error("packNotSaved") when the pack has no file and none
    // is given, or when the write fails (the old file is then untouched). The caller marks the pack
    // saved once its file is settled.
    void save(std::optional<std::filesystem::path> path = std::nullopt,
              const PackSealingKey& key = currentPackSealingKey());
    // Writes the pack sealed to `path` atomically as a preview: every effect is marked preview-only
    // in the file, while the loaded effects stay unmarked. The pack's own file stays as it is.
    // Throws pluff::Error("packNotSaved") when the write fails (the old file is then untouched).
    void savePreview(const std::filesystem::path& path, const PackSealingKey& key = currentPackSealingKey()) const;
    // Whether the pack was read from a preview: some effect carries the preview-only mark.
    bool isPreview() const;

    // The pack as it is now counts as what its file holds.
    void markSaved();
    // Whether the pack was marked (or read) at all.
    bool hasSavedState() const { return savedDigest_.has_value(); }
    // Whether the pack differs from what it was when last read or marked saved (false when it
    // never was).
    bool hasUnsavedChanges() const;

    const std::string& id() const { return id_; }
    void setID(std::string id);
    PackEffectType type() const { return type_; }
    void setType(PackEffectType type);
    const std::string& name() const { return name_; }
    void setName(std::string name);
    const std::string& subTitle() const { return subTitle_; }
    void setSubTitle(std::string subTitle);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    PackLocation location() const { return location_; }
    const std::optional<std::filesystem::path>& packURL() const { return packURL_; }
    // Where the pack lies now (the pack manager moves a saved pack into its folder).
    void setFile(std::optional<std::filesystem::path> file, PackLocation location);

    const std::vector<std::shared_ptr<Effect>>& effects() const { return effects_; }
    void setEffects(std::vector<std::shared_ptr<Effect>> effects);
    const std::shared_ptr<Textures>& textures() const { return textures_; }
    const std::vector<std::shared_ptr<SoundTrack>>& soundTracks() const { return soundTracks_; }
    void setSoundTracks(std::vector<std::shared_ptr<SoundTrack>> tracks);

    // Appends a new effect named "New Effect" sharing the pack's library.
    std::shared_ptr<Effect> addNewEffect();
    // Appends a new effect sharing the library, named after the recipe ("New Effect" when its name
    // is empty), with the whole recipe's steps (RecipeConversion.h).
    std::shared_ptr<Effect> addEffect(const EffectRecipe& recipe);
    // Appends a copy named "<name> Copy" with a new id and new step ids, sharing the library.
    std::shared_ptr<Effect> duplicateEffect(const Effect& effect);
    // Removes every effect with that effect's id.
    void removeEffect(const Effect& effect);
    // Appends to the library (nothing without one).
    void addTextures(const std::vector<std::shared_ptr<Texture>>& textures);
    void removeSoundTrack(const SoundTrack& track);

signals:
    void changed();

private:
    PluffPack() = default;
    void announce();

    std::string id_;
    PackEffectType type_ = PackEffectType::effect;
    std::string name_;
    std::string subTitle_;
    bool enabled_ = true;
    PackLocation location_ = PackLocation::external;
    std::optional<std::filesystem::path> packURL_;
    std::vector<std::shared_ptr<Effect>> effects_;
    std::shared_ptr<Textures> textures_;
    std::vector<std::shared_ptr<SoundTrack>> soundTracks_;
    std::optional<std::size_t> savedDigest_;
};

} // namespace pluff
