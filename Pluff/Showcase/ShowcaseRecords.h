#pragma once
// The showcase's working records: a chosen photo, a pack's hero choice, the window's modes, the
// export's stages and cancel flag, one look to render, one filter of a pack with its slugs, one
// image to produce with its files, and how gallery photos meet filters.
//
// - Photos are files named by path; their bookmarks are paths too (Pluff/Runtime/FolderAccess.h).
// - File layout in the export folder (slugs from PluffCore/Naming/Slugs.h):
//     {pack}/showcase/{pack}-before.{ext}, {pack}/showcase/{pack}-{filter}-after.{ext}
//     {pack}/gallery/{photo}-before.{ext}, {pack}/gallery/{pack}-{filter}-{photo}-after.{ext}
//     {pack}/hero/{pack}-hero-before.{ext}, {pack}/hero/{pack}-hero-{filter}-after.{ext}
//     and "manifest.json" in each of the three folders; extra sizes as "@<size>" before the dot.
// - Plain values on the main thread, except `ShowcaseCancellation`, which any thread reads.

#include "Pluff/Showcase/ShowcaseFormats.h"

#include <QByteArray>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pluff {

class Effect;
class PluffPack;

struct ShowcasePhoto {
    std::filesystem::path url;
    std::optional<QByteArray> bookmark;
    std::optional<std::string> displayName;

    // A photo of an image file (by its extension), with a bookmark; none for another file.
    static std::optional<ShowcasePhoto> fromFile(const std::filesystem::path& url);
    // A photo from a stored bookmark; none when it no longer resolves.
    static std::optional<ShowcasePhoto> fromBookmark(const QByteArray& bookmark);
    // The display name, else the file name.
    std::string name() const;
    bool operator==(const ShowcasePhoto&) const = default;
};

struct ShowcaseHero {
    std::optional<ShowcasePhoto> photo;
    std::optional<std::string> filterId;
    double intensity = 1.0;
    bool operator==(const ShowcaseHero&) const = default;
};

enum class ShowcaseMode { showcase, gallery, packs, hero };
inline constexpr std::array<ShowcaseMode, 4> allShowcaseModes{ShowcaseMode::showcase, ShowcaseMode::gallery,
                                                              ShowcaseMode::packs, ShowcaseMode::hero};
std::string_view textValue(ShowcaseMode mode);
std::optional<ShowcaseMode> showcaseMode(std::string_view text); // exact text only

// The stages of an export, in the order it runs them.
enum class ShowcaseStage { showcaseImages, galleryImages, heroImages, descriptions, packDescriptions, altText };
inline constexpr std::array<ShowcaseStage, 6> allShowcaseStages{
    ShowcaseStage::showcaseImages, ShowcaseStage::galleryImages,    ShowcaseStage::heroImages,
    ShowcaseStage::descriptions,   ShowcaseStage::packDescriptions, ShowcaseStage::altText};
// "Showcase images", "Gallery images", "Hero images", "Descriptions", "Pack descriptions",
// "Gallery alt text".
std::string_view label(ShowcaseStage stage);

// The cancel flag of the running export, save or describe-all: set by the window, read by work on
// any thread.
class ShowcaseCancellation {
public:
    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    void set(bool cancelled) {
        std::lock_guard lock(mutex_);
        cancelled_ = cancelled;
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
};

struct ShowcaseLook {
    std::shared_ptr<const Effect> effect; // none: the photo as it is (a before image)
    double intensity = 1.0;
    std::filesystem::path photo;
    std::string photoSlug; // part of the texture seed and of file names
};

struct ShowcaseFilterRef {
    std::shared_ptr<PluffPack> pack;
    std::shared_ptr<Effect> effect;
    std::string packSlug;
    std::string filterSlug;
    std::string id() const; // the effect's id
};

struct ShowcaseJob {
    ShowcaseLook look;
    std::vector<ShowcaseOutput> outputs; // the first is the main file
    std::optional<std::string> manifestFile;
    std::optional<ShowcaseFilterRef> filter;
};

struct ShowcaseGalleryPair {
    ShowcasePhoto photo;
    ShowcaseFilterRef filter;
};

// The filters in the one fixed pseudo-random order the gallery deals them in (SplitMix64 seeded
// from "pluff-filter-showcase", Fisher–Yates from the back).
std::vector<ShowcaseFilterRef> showcaseShuffle(std::vector<ShowcaseFilterRef> filters);
// Every photo with every filter, or the filters (sorted by id, then shuffled) dealt over the photos
// so each gets `perPhoto` (at least 1) and every filter appears at least once.
std::vector<ShowcaseGalleryPair> galleryPairs(ShowcasePairing pairing, const std::vector<ShowcasePhoto>& photos,
                                              const std::vector<ShowcaseFilterRef>& filters, int perPhoto);
// The gallery's jobs: each photo's before image in each pack folder once, just ahead of its first
// after image there; after images at full strength. `photoSlugs` maps photo paths to slugs.
std::vector<ShowcaseJob> galleryJobs(const std::vector<ShowcaseGalleryPair>& pairs,
                                     const std::map<std::filesystem::path, std::string>& photoSlugs,
                                     const ShowcaseOutputSettings& settings);

// Packs sorted by name, then id; stable.
void sortPacks(std::vector<std::shared_ptr<PluffPack>>& packs);

} // namespace pluff
