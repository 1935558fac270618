#pragma once
// The showcase's file formats and the values they hold: output settings, the per-pack showcase,
// gallery and hero manifests, a pack's publishing information and price, "packs.json" and the
// project file "showcase-project.json", with the merges that join a new export with what an
// earlier one left.
//
// - JSON keys equal the field names. Encoding (to SortedJson, ShowcaseJSON.h) writes every key
//   except absent optional members, which are left out — except in "packs.json" entries, which
//   write them as null. Decoding (from Json) requires every key but the optional ones; a missing
//   key or a wrong type fails the whole value with pluff::Error("decodingFailed"); unknown keys are
//   ignored; an optional member may be missing or null.
// - Output settings are the exception: every key is optional and takes its default.
// - Plain values; any thread.

#include "Pluff/Showcase/ShowcaseJSON.h"

#include "PluffCore/Compression/CompressionParams.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// MARK: - Output settings

// The formats the showcase offers; their texts and names are their output formats' rows.
enum class ShowcaseFormat { webp, jpeg, avif };
inline constexpr std::array<ShowcaseFormat, 3> allShowcaseFormats{ShowcaseFormat::webp, ShowcaseFormat::jpeg,
                                                                  ShowcaseFormat::avif};
std::string_view textValue(ShowcaseFormat format);       // "webp", "jpeg", "avif"
std::optional<ShowcaseFormat> showcaseFormat(std::string_view text);
CompressionFormat compressionFormat(ShowcaseFormat format);
std::string_view fileExtension(ShowcaseFormat format); // "webp", "jpg", "avif"
std::string_view title(ShowcaseFormat format);         // "WebP", "JPEG", "AVIF"

struct ShowcaseOutput {
    int longEdge = 0;
    std::string path;       // relative to the export folder, "/" separators
    bool fitsWidth = false; // `longEdge` is the width (hero images)
    bool operator==(const ShowcaseOutput&) const = default;
};

struct ShowcaseOutputSettings {
    ShowcaseFormat format = ShowcaseFormat::webp;
    int quality = 82; // percent
    int longEdge = 1600;
    bool writesExtraSize = false;
    int extraSize = 800;
    bool replacesExisting = true;
    bool includesShowcase = true;
    bool includesGallery = true;
    bool includesDescriptions = true;
    bool includesAltText = true;
    bool includesPackManifest = true;
    bool includesHero = true;
    int heroWidth = 2800;

    // The main output of a path, then its extra size when that is on and differs from `longEdge`.
    std::vector<ShowcaseOutput> outputs(const std::string& path) const;
    bool operator==(const ShowcaseOutputSettings&) const = default;
};
void to_json(SortedJson& json, const ShowcaseOutputSettings& settings);
void from_json(const Json& json, ShowcaseOutputSettings& settings);

enum class ShowcasePairing { spread, everyCombination };
std::string_view textValue(ShowcasePairing pairing);
std::optional<ShowcasePairing> showcasePairing(std::string_view text);

// MARK: - Prices and publishing information

struct ShowcasePrice {
    std::string amount; // "4.99", "12.00"; "0.00" when free
    std::string currency = "USD";
    bool free = false;
    bool operator==(const ShowcasePrice&) const = default;
};
void to_json(SortedJson& json, const ShowcasePrice& price);
void from_json(const Json& json, ShowcasePrice& price);

struct ShowcasePackInfo {
    std::optional<std::string> productPath;
    std::string priceText;
    bool isFree = false;
    std::string tagline;
    std::string description;
    bool descriptionEdited = false;
    std::string filtersKey;

    // A free pack: 0.00 USD; otherwise the price text trimmed of spaces and tabs read as digits with
    // at most one point and one or two fraction digits ("7.5" → "7.50", "007" → "007.00"); none
    // for anything else.
    std::optional<ShowcasePrice> price() const;
    // What to store for a typed or pasted product path: the last path segment of a web address
    // with a host and a path ("www." counts as https), otherwise the text as typed.
    static std::string normalizedProductPath(const std::string& text);
    // Non-empty, and only a–z, 0–9 and "-".
    static bool isValidProductPath(std::string_view text);
    bool operator==(const ShowcasePackInfo&) const = default;
};
void to_json(SortedJson& json, const ShowcasePackInfo& info);
void from_json(const Json& json, ShowcasePackInfo& info);

// One effect of type effect as the filters fingerprint sees it.
struct FilterVersion {
    std::string id;
    long long version = 0;
    long long build = 0;
};
// "id:version:build" of each, sorted, joined with ","; empty for none.
std::string filtersKey(const std::vector<FilterVersion>& filters);

struct ShowcasePackCopy {
    std::string tagline;
    std::string description;
    bool operator==(const ShowcasePackCopy&) const = default;
};
void from_json(const Json& json, ShowcasePackCopy& copy);
void from_json(const SortedJson& json, ShowcasePackCopy& copy);

// MARK: - Manifests

struct ShowcaseCopy {
    std::string tagline;
    std::string description;
    std::vector<std::string> bestFor;
    std::string alt;
    bool operator==(const ShowcaseCopy&) const = default;
};
void from_json(const SortedJson& json, ShowcaseCopy& copy);

struct ShowcaseManifestPack {
    std::string id;
    std::string name;
    std::string slug;
    std::optional<std::string> productPath;
    std::optional<ShowcasePrice> price;
    bool operator==(const ShowcaseManifestPack&) const = default;
};
struct ShowcaseManifestPhoto {
    std::string file;
    std::string credit;
    std::string source;
    bool operator==(const ShowcaseManifestPhoto&) const = default;
};
struct ShowcaseManifestSettings {
    ShowcaseFormat format = ShowcaseFormat::webp;
    int quality = 0;
    int longEdge = 0;
    double intensity = 1;
    bool operator==(const ShowcaseManifestSettings&) const = default;
};
// One filter's copy: a manifest entry, the model's stored copy and the project's filter entry.
struct ShowcaseFilterCopy {
    std::string id;
    std::string name;
    std::string slug;
    std::string file;
    std::string tagline;
    std::string description;
    std::vector<std::string> bestFor;
    std::string alt;
    bool descriptionEdited = false;
    long long version = 0;
    long long build = 0;
    bool operator==(const ShowcaseFilterCopy&) const = default;
};
// What the showcase run knows of one after image it has.
struct ShowcaseExportedFilter {
    std::string id;
    std::string name;
    std::string slug;
    std::string file;
    long long version = 0;
    long long build = 0;
    bool operator==(const ShowcaseExportedFilter&) const = default;
};

struct ShowcaseManifest {
    using Pack = ShowcaseManifestPack;
    using Photo = ShowcaseManifestPhoto;
    using Settings = ShowcaseManifestSettings;
    using Filter = ShowcaseFilterCopy;

    Pack pack;
    Photo photo;
    Settings settings;
    std::vector<Filter> filters;
    std::string generated;
    std::string pluffVersion;

    // The manifest to write: the existing entries of filters the pack still has (`packFilterIDs`,
    // in pack order), each exported filter's name, slug and file put in (a new entry with empty
    // copy where there was none), then the changed copies put over the entries they belong to.
    static ShowcaseManifest merging(const std::vector<ShowcaseExportedFilter>& exported,
                                    const std::optional<ShowcaseManifest>& existing,
                                    const std::map<std::string, Filter>& changedCopies,
                                    const std::vector<std::string>& packFilterIDs, Pack pack, Photo photo,
                                    Settings settings, std::string generated, std::string pluffVersion);
    bool operator==(const ShowcaseManifest&) const = default;
};

struct ShowcaseGalleryEntry {
    std::string photo;  // photo slug
    std::string pack;   // pack slug
    std::string filter; // filter slug
    std::string file;
    std::string before;
    std::string alt;
    // "pack|filter|photo"
    std::string key() const { return pack + "|" + filter + "|" + photo; }
    bool operator==(const ShowcaseGalleryEntry&) const = default;
};
// The existing entries still on disk and not replaced, then the new ones (an empty alt taking the
// old entry's), sorted by file name.
std::vector<ShowcaseGalleryEntry> mergeGalleryEntries(const std::vector<ShowcaseGalleryEntry>& existing,
                                                      const std::vector<ShowcaseGalleryEntry>& fresh,
                                                      const std::function<bool(const std::string& file)>& exists);

struct ShowcaseHeroFilter {
    std::string id;
    std::string name;
    std::string slug;
    bool operator==(const ShowcaseHeroFilter&) const = default;
};
struct ShowcaseHeroManifest {
    ShowcaseManifestPack pack;
    ShowcaseManifestPhoto photo;
    ShowcaseHeroFilter filter;
    std::string before;
    std::string after;
    int width = 0;
    ShowcaseFormat format = ShowcaseFormat::webp;
    int quality = 0;
    double intensity = 1;
    std::string generated;
    std::string pluffVersion;
    bool operator==(const ShowcaseHeroManifest&) const = default;
};

void to_json(SortedJson& json, const ShowcaseManifestPack& pack);
void from_json(const Json& json, ShowcaseManifestPack& pack);
void to_json(SortedJson& json, const ShowcaseManifestPhoto& photo);
void from_json(const Json& json, ShowcaseManifestPhoto& photo);
void to_json(SortedJson& json, const ShowcaseManifestSettings& settings);
void from_json(const Json& json, ShowcaseManifestSettings& settings);
void to_json(SortedJson& json, const ShowcaseFilterCopy& filter);
void from_json(const Json& json, ShowcaseFilterCopy& filter);
void to_json(SortedJson& json, const ShowcaseManifest& manifest);
void from_json(const Json& json, ShowcaseManifest& manifest);
void to_json(SortedJson& json, const ShowcaseGalleryEntry& entry);
void from_json(const Json& json, ShowcaseGalleryEntry& entry);
void to_json(SortedJson& json, const ShowcaseHeroFilter& filter);
void from_json(const Json& json, ShowcaseHeroFilter& filter);
void to_json(SortedJson& json, const ShowcaseHeroManifest& manifest);
void from_json(const Json& json, ShowcaseHeroManifest& manifest);

// MARK: - Project

struct ShowcaseOriginal {
    std::string slug;
    std::string file; // "originals/<slug>[.<extension>]"
    std::string name;
    std::string credit;
    std::string source;
    bool operator==(const ShowcaseOriginal&) const = default;
};
void to_json(SortedJson& json, const ShowcaseOriginal& original);
void from_json(const Json& json, ShowcaseOriginal& original);

// Declared outside the records that hold them: a nested record with member defaults is not yet
// default-constructible while its enclosing record is being defined, which some compilers hold
// against the JSON reader later.
struct ShowcaseProjectHero {
    std::optional<std::string> photo;
    std::optional<std::string> filter;
    double intensity = 1;
    bool operator==(const ShowcaseProjectHero&) const = default;
};

struct ShowcaseProject {
    using Hero = ShowcaseProjectHero;
    struct GalleryAlt {
        std::string photo;
        std::string filter;
        std::string alt;
        bool operator==(const GalleryAlt&) const = default;
    };
    struct Pack {
        std::string id;
        std::string name;
        bool selected = false;
        ShowcasePackInfo info;
        std::vector<std::string> showcaseFilters;
        std::vector<std::string> galleryFilters;
        std::map<std::string, std::string> filterNames;
        std::vector<ShowcaseFilterCopy> filters;
        std::vector<GalleryAlt> galleryAlts;
        std::optional<Hero> hero;
        bool operator==(const Pack&) const = default;
    };

    static constexpr int currentVersion = 1;
    int version = currentVersion;
    std::string saved;
    double intensity = 1;
    ShowcasePairing pairing = ShowcasePairing::spread;
    int filtersPerPhoto = 3;
    ShowcaseOutputSettings output;
    std::optional<std::string> showcasePhoto;
    std::vector<std::string> galleryPhotos;
    std::vector<ShowcaseOriginal> originals;
    std::vector<Pack> packs;
    bool operator==(const ShowcaseProject&) const = default;
};
void to_json(SortedJson& json, const ShowcaseProject::Hero& hero);
void from_json(const Json& json, ShowcaseProject::Hero& hero);
void to_json(SortedJson& json, const ShowcaseProject::GalleryAlt& alt);
void from_json(const Json& json, ShowcaseProject::GalleryAlt& alt);
void to_json(SortedJson& json, const ShowcaseProject::Pack& pack);
void from_json(const Json& json, ShowcaseProject::Pack& pack);
void to_json(SortedJson& json, const ShowcaseProject& project);
void from_json(const Json& json, ShowcaseProject& project);

inline constexpr const char* showcaseProjectFileName = "showcase-project.json";

// The project file of a folder, or the issue that tells why it cannot be used: no readable file
// ("No showcase-project.json in <folder>. Choose the export folder that holds
// showcase-project.json."), a newer version ("showcase-project.json was saved by a newer Pluff.",
// recognised before the rest is decoded) or text that does not decode ("Couldn't read <path>.").
// The file is never moved or changed.
struct ShowcaseProjectRead {
    std::optional<ShowcaseProject> project;
    std::string issue;
};
ShowcaseProjectRead readShowcaseProject(const std::filesystem::path& folder);

// Sorted by filter, then photo (stable).
void sortGalleryAlts(std::vector<ShowcaseProject::GalleryAlt>& alts);

// A stored filter id as a current one: itself when current, else the current filter bearing the
// name recorded for it (the first in `current`'s order), else none.
std::optional<std::string> resolveFilterID(const std::string& stored, const std::map<std::string, std::string>& names,
                                           const std::vector<std::pair<std::string, std::string>>& current);

// A project photo path that may be used: relative, without ".." or empty components, inside the
// project folder once symbolic links are followed. The full path, or none.
std::optional<std::filesystem::path> containedProjectPath(const std::filesystem::path& folder, const std::string& path);

// MARK: - Packs manifest

struct ShowcasePacksManifestHero {
    std::string photo;
    ShowcaseHeroFilter filter;
    std::string before;
    std::string after;
    int width = 0;
    bool operator==(const ShowcasePacksManifestHero&) const = default;
};

struct ShowcasePacksManifest {
    using Hero = ShowcasePacksManifestHero;
    struct Pack {
        std::string id;
        std::string name;
        std::string slug;
        std::string subtitle;
        std::optional<std::string> productPath;
        std::optional<ShowcasePrice> price;
        std::string tagline;
        std::string description;
        bool descriptionEdited = false;
        int filterCount = 0;
        std::optional<std::string> showcaseManifest;
        std::optional<std::string> galleryManifest;
        std::optional<std::string> before;
        std::optional<Hero> hero;
        bool operator==(const Pack&) const = default;
    };

    std::vector<Pack> packs;
    std::optional<std::vector<ShowcaseOriginal>> originals;
    std::string generated;
    std::string pluffVersion;

    // The earlier entries and originals not replaced by this run's, then this run's; entries sorted
    // by name then id, originals by slug.
    static ShowcasePacksManifest merging(const std::optional<ShowcasePacksManifest>& existing, std::vector<Pack> packs,
                                         const std::vector<ShowcaseOriginal>& originals, std::string generated,
                                         std::string version);
    bool operator==(const ShowcasePacksManifest&) const = default;
};
void to_json(SortedJson& json, const ShowcasePacksManifest::Hero& hero);
void from_json(const Json& json, ShowcasePacksManifest::Hero& hero);
void to_json(SortedJson& json, const ShowcasePacksManifest::Pack& pack);
void from_json(const Json& json, ShowcasePacksManifest::Pack& pack);
void to_json(SortedJson& json, const ShowcasePacksManifest& manifest);
void from_json(const Json& json, ShowcasePacksManifest& manifest);

// The version text the showcase's files carry: the program's short version, empty when unknown.
std::string showcaseVersionText();

// Texts compared by the Unicode scalar values of their composed (NFC) forms.
bool precedesInScalarOrder(std::string_view a, std::string_view b);

} // namespace pluff
