/*
 * Builds the value records behind the showcase: photos made from files or bookmarks, mode and
 * stage texts, and the gallery's pairing of photos with filters. Gallery data passes through two
 * steps: galleryPairs decides which photo meets which filter, then galleryJobs turns those pairs
 * into images to render with their output paths. The dealing is repeatable, because filters are
 * sorted by id and then shuffled from a fixed seed, so the same input gives the same pairs.
 */
#include "Pluff/Showcase/ShowcaseRecords.h"

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Runtime/FileHelpers.h"
#include "Pluff/Runtime/FolderAccess.h"

#include "PluffCore/Naming/Slugs.h"

#include <algorithm>
#include <set>

namespace pluff {

// A bookmark that comes back empty does not reject the photo; it is returned with its path alone.
std::optional<ShowcasePhoto> ShowcasePhoto::fromFile(const std::filesystem::path& url) {
    if (!hasExtensionOfMediaType(url, "image")) return std::nullopt;
    ShowcasePhoto photo{url, std::nullopt, std::nullopt};
    QByteArray bookmark = makeBookmark(url);
    if (!bookmark.isEmpty()) photo.bookmark = bookmark;
    return photo;
}

// Keeps the bookmark handed back by the resolving, not the one passed in, so a caller that stores
// photos should store the returned one.
std::optional<ShowcasePhoto> ShowcasePhoto::fromBookmark(const QByteArray& bookmark) {
    auto resolved = resolveBookmark(bookmark);
    if (!resolved) return std::nullopt;
    return ShowcasePhoto{resolved->url, resolved->bookmark, std::nullopt};
}

std::string ShowcasePhoto::name() const { return displayName ? *displayName : url.filename().string(); }

std::string_view textValue(ShowcaseMode mode) {
    switch (mode) {
    case ShowcaseMode::showcase: return "showcase";
    case ShowcaseMode::gallery: return "gallery";
    case ShowcaseMode::packs: return "packs";
    case ShowcaseMode::hero: return "hero";
    }
    return "showcase";
}

// Searches through textValue, so both directions share one table; a new mode must also join
// allShowcaseModes or its text will not be found. Case matters: "Hero" gives none.
std::optional<ShowcaseMode> showcaseMode(std::string_view text) {
    for (auto mode : allShowcaseModes)
        if (textValue(mode) == text) return mode;
    return std::nullopt;
}

std::string_view label(ShowcaseStage stage) {
    switch (stage) {
    case ShowcaseStage::showcaseImages: return "Showcase images";
    case ShowcaseStage::galleryImages: return "Gallery images";
    case ShowcaseStage::heroImages: return "Hero images";
    case ShowcaseStage::descriptions: return "Descriptions";
    case ShowcaseStage::packDescriptions: return "Pack descriptions";
    case ShowcaseStage::altText: return "Gallery alt text";
    }
    return "";
}

std::string ShowcaseFilterRef::id() const { return effect ? effect->id() : std::string(); }

// MARK: - Pairing

namespace {

std::uint64_t splitMix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

// Restarts from the same seed on each call, so the result depends only on the order of the input.
// The loop stops at two, which leaves an empty or single-item list untouched.
std::vector<ShowcaseFilterRef> showcaseShuffle(std::vector<ShowcaseFilterRef> filters) {
    std::uint64_t state = fnv1a64("pluff-filter-showcase");
    for (std::size_t n = filters.size(); n >= 2; --n) {
        const std::size_t j = std::size_t(splitMix64(state) % n);
        if (j != n - 1) std::swap(filters[n - 1], filters[j]);
    }
    return filters;
}

std::vector<ShowcaseGalleryPair> galleryPairs(ShowcasePairing pairing, const std::vector<ShowcasePhoto>& photos,
                                              const std::vector<ShowcaseFilterRef>& filters, int perPhoto) {
    std::vector<ShowcaseGalleryPair> pairs;
    if (photos.empty() || filters.empty()) return pairs;
    if (pairing == ShowcasePairing::everyCombination) {
        for (const auto& photo : photos)
            for (const auto& filter : filters) pairs.push_back({photo, filter});
        return pairs;
    }
    // Sorting first makes the deal independent of the order in which the caller lists the filters.
    std::vector<ShowcaseFilterRef> sorted = filters;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ShowcaseFilterRef& a, const ShowcaseFilterRef& b) { return a.id() < b.id(); });
    const std::vector<ShowcaseFilterRef> dealt = showcaseShuffle(std::move(sorted));
    const std::size_t count = dealt.size();
    // Below 2, including negative values, counts as 1, so the cast never sees a negative number.
    // The cap at the filter count keeps a photo from being dealt the same list entry twice.
    const std::size_t k = perPhoto < 2 ? 1 : std::min(std::size_t(perPhoto), count);
    // Raised to the filter count when the photos' shares would not use up the list. With 3 photos,
    // 5 filters and perPhoto 1, total is 5 and the shares are 2, 2 and 1; with perPhoto 2, total
    // is 6 and the sixth deal wraps round to the first filter.
    const std::size_t total = std::max(k * photos.size(), count);
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const std::size_t share = total / photos.size() + (i < total % photos.size() ? 1 : 0);
        for (std::size_t n = 0; n < share; ++n) pairs.push_back({photos[i], dealt[cursor++ % count]});
    }
    return pairs;
}

std::vector<ShowcaseJob> galleryJobs(const std::vector<ShowcaseGalleryPair>& pairs,
                                     const std::map<std::filesystem::path, std::string>& photoSlugs,
                                     const ShowcaseOutputSettings& settings) {
    const std::string extension(fileExtension(settings.format));
    std::set<std::string> beforePaths;
    std::vector<ShowcaseJob> jobs;
    for (const auto& pair : pairs) {
        auto known = photoSlugs.find(pair.photo.url);
        const std::string photoSlug = known != photoSlugs.end() ? known->second : fileSlug(pair.photo.name());
        const std::string& packSlug = pair.filter.packSlug;
        const std::string beforePath = packSlug + "/gallery/" + photoSlug + "-before." + extension;
        // The path includes the pack folder, so a photo used in two packs gets a before image in
        // each, while further filters of the same pack add none.
        if (beforePaths.insert(beforePath).second)
            jobs.push_back({ShowcaseLook{nullptr, 1.0, pair.photo.url, photoSlug}, settings.outputs(beforePath),
                            std::nullopt, std::nullopt});
        const std::string afterFile = packSlug + "-" + pair.filter.filterSlug + "-" + photoSlug + "-after." + extension;
        // Only after images carry a manifest name and a filter; that name is the bare file name,
        // whereas the outputs are built from the path with its folders.
        jobs.push_back({ShowcaseLook{pair.filter.effect, 1.0, pair.photo.url, photoSlug},
                        settings.outputs(packSlug + "/gallery/" + afterFile), afterFile, pair.filter});
    }
    return jobs;
}

void sortPacks(std::vector<std::shared_ptr<PluffPack>>& packs) {
    std::stable_sort(packs.begin(), packs.end(), [](const auto& a, const auto& b) {
        if (a->name() != b->name()) return a->name() < b->name();
        return a->id() < b->id();
    });
}

} // namespace pluff
