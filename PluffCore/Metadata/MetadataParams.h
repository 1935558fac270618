#pragma once
// The metadata section of a preset: which groups of the source's metadata survive into an
// exported file (location, camera, date and time, author, everything else), summarised as a
// `MetadataMode`, and what is written on top (`MetadataWriteParams`).
//
// Metadata travels as a `PropertyDict` (PluffCore/Base/PropertyDict.h) keyed by the image-property
// texts. The source's XMP, when read, sits under the top-level entry `kPluffPropertyXMPDictionary`
// ("{XMP}") keyed by XMP property keys ("Xmp.dc.creator"); the same keep flags filter it.
// The two XMP-only values written travel as top-level placeholder entries (`webStatementKey`,
// `xmpDateKey`). Every operation is a pure function of its inputs, never fails, and may run on
// any thread; entries of an unexpected type count as absent.

#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/PropertyDict.h"
#include "PluffCore/Metadata/MetadataWriteParams.h"

#include <optional>
#include <string_view>
#include <vector>

namespace pluff {

enum class MetadataMode { removeAll, keepAll, replace, custom };
std::string_view toString(MetadataMode mode);
std::optional<MetadataMode> metadataModeFromString(std::string_view text);

// One metadata entry: `key` inside the sub-dictionary `dict`, or at the top level without one.
struct MetadataKey {
    std::optional<std::string_view> dict;
    std::string_view key;
};
using MetadataKeyList = std::vector<MetadataKey>;

class MetadataParams {
public:
    bool gps = false;       // keep the location group
    bool camera = false;    // keep the camera group (maker notes included)
    bool dateTime = false;  // keep the date and time group
    bool author = false;    // keep the author group
    bool other = false;     // keep everything in none of the four groups
    MetadataWriteParams write;

    // IPTC byte limits (UTF-8), applied to IPTC entries only and only when asked.
    static constexpr std::size_t iptcObjectNameLimit = 64;
    static constexpr std::size_t iptcKeywordLimit = 64;
    static constexpr std::size_t iptcCaptionLimit = 2000;
    static constexpr std::size_t iptcBylineLimit = 32;
    static constexpr std::size_t iptcCopyrightLimit = 128;
    static constexpr std::string_view webStatementKey = "PluffXMPWebStatement";
    static constexpr std::string_view xmpDateKey = "PluffXMPDateCreated";

    static const MetadataKeyList& locationKeys();
    static const MetadataKeyList& cameraKeys();
    static const MetadataKeyList& dateTimeKeys();
    static const MetadataKeyList& authorKeys();
    static const MetadataKeyList& baseKeys();

    // The chosen mode, else the one the keep flags give (all on: keepAll; all off: removeAll;
    // otherwise custom). Setting stores a chosen mode.
    MetadataMode mode() const;
    void setMode(MetadataMode mode) { chosenMode_ = mode; }
    std::optional<MetadataMode> chosenMode() const { return chosenMode_; }

    // keepAll, or custom with a flag on. Setting sets all five flags and clears the chosen mode.
    bool enabled() const;
    void setEnabled(bool enabled);
    void keep(bool gps, bool camera, bool dateTime, bool author, bool other);
    // removeAll with something to write becomes replace (after an automation fills in values).
    void makeRoomForWrites();

    bool writesFields() const;
    bool removesKeywords() const;
    bool writesValues() const;

    // Equal effective modes, keep flags and write settings; the chosen mode itself is not compared.
    bool operator==(const MetadataParams& other) const;
    bool matchesIgnoringWrittenValues(const MetadataParams& other) const;

    // The source dictionary filtered by the mode and keep flags; orientation and colour space
    // reset to 1. `redacted` also applies `redactionSafe`.
    PropertyDict processMetadata(const PropertyDict& source, bool redacted) const;
    // For an image whose redactions hide content: no maker data, thumbnails, subject area or
    // location, and flags telling the writer to carry neither the source XMP nor a thumbnail.
    static PropertyDict redactionSafe(const PropertyDict& dict);

    // Writes this preset's values into the filtered dictionary `into`; see MetadataWriting.cpp.
    PropertyDict writingValues(const PropertyDict& into, const PropertyDict& source, const MetadataValues& values,
                               bool redacted, bool limitsIPTC) const;

private:
    friend void from_json(const Json& j, MetadataParams& p);
    std::optional<MetadataMode> chosenMode_;
};

// Keys in order: "enabled" (computed), the five flags, "mode" when chosen, "write" when not
// default. Reading accepts the older form without "mode"; see MetadataParams.cpp.
void to_json(Json& j, const MetadataParams& p);
void from_json(const Json& j, MetadataParams& p);

// Removes / copies a key list (an emptied sub-dictionary is removed).
void removeKeyList(PropertyDict& dict, const MetadataKeyList& keys);
void copyKeyList(const PropertyDict& source, PropertyDict& target, const MetadataKeyList& keys);

} // namespace pluff
