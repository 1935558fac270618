/*
 * Keeps one encoding per item, under the item's id, and hands it back only while source, settings
 * and geometry still match, and metadata too if the caller passes it. Storing an entry or finding
 * a valid one stamps it with the next use number, and when a store takes the total over the byte
 * limit the lowest numbers go first. cachedBytes_ must equal the summed data sizes after each
 * change: a store adjusts it by differences, bulk removals recount it. trimCache and recount take
 * no lock and rely on their caller holding lock_.
 */
#include "Pluff/Encode/ProcessedImageEncoder.h"

#include "Pluff/Encode/ItemGeometry.h"
#include "Pluff/Params/ProcessParams.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <unistd.h>

namespace pluff {

namespace {

// 268,435,456 bytes, the budget however little memory there is.
constexpr std::int64_t minimumBudget = 256LL << 20;
constexpr std::int64_t maximumBudget = 1LL << 30;

// A fully transparent picture of the encoded size, so callers read the size without decoding.
Image placeholder(std::int64_t width, std::int64_t height) {
    // Sizes below 1 give an empty Image, as libvips cannot make a picture without pixels.
    // Otherwise all four bands are zero, and marking them as sRGB makes the fourth one alpha,
    // hence transparent.
    if (width < 1 || height < 1) return Image();
    vips::VImage clear = vips::VImage::black(int(width), int(height), vips::VImage::option()->set("bands", 4))
                             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return Image(clear);
}

// Signed, like the budget and the running total, so that sums and differences stay in one type.
std::int64_t size(const Bytes& data) { return std::int64_t(data.size()); }

// The tests that need no geometry, in their order.
bool matchesBeforeGeometry(const CachedEncoding& entry, const std::filesystem::path& currentSource,
                           const ProcessParams& settings, const std::optional<MetadataValues>& values) {
    // An entry without settings matches nothing. Values left as nullopt skip the metadata test, so
    // such a caller accepts an entry whatever metadata it was encoded with.
    if (entry.sourceURL != currentSource) return false;
    if (!entry.settings || !entry.settings->sameEncodedOutput(settings)) return false;
    return !values || *values == entry.metadataValues;
}

} // namespace

bool CachedEncoding::isValid(const std::filesystem::path& currentSource, const ProcessParams& settingsNow,
                             const std::optional<MetadataValues>& values, const ImageGeometry& currentGeometry) const {
    return matchesBeforeGeometry(*this, currentSource, settingsNow, values) && currentGeometry == geometry;
}

// The && stops at the first failed test, which is what spares the geometry work. The pluff:: is
// needed because the member geometry hides the function of that name here.
bool CachedEncoding::isValid(const Item& item, const ProcessParams& settingsNow,
                             const std::optional<MetadataValues>& values) const {
    // The geometry is worked out only when the cheaper tests pass.
    return matchesBeforeGeometry(*this, item.volatileURL()->tmpURL(), settingsNow, values) &&
           pluff::geometry(item, settingsNow) == geometry;
}

EncodeCache::EncodeCache(std::int64_t byteLimit) : byteLimit_(byteLimit) {}

// A sixteenth of memory, held between the two bounds: 8 GiB gives 512 MiB, 2 GiB would give 128
// MiB and is raised to 256 MiB, and 64 GiB would give 4 GiB and is cut to 1 GiB.
std::int64_t EncodeCache::byteLimit(std::uint64_t physicalMemory) {
    const std::uint64_t sixteenth = physicalMemory / 16;
    return std::clamp<std::int64_t>(std::int64_t(std::min<std::uint64_t>(sixteenth, std::uint64_t(maximumBudget))),
                                    minimumBudget, maximumBudget);
}

// Without the pluff:: this would call itself without end.
std::uint64_t EncodeCache::physicalMemory() { return pluff::physicalMemory(); }

std::optional<EncodedImage> EncodeCache::cachedEncoding(const Item& item, const ProcessParams& settings,
                                                        const std::optional<MetadataValues>& values) {
    std::lock_guard lock(lock_);
    auto found = entries_.find(item.id());
    // An entry that no longer matches is a miss but stays in place, and still counts against the
    // budget, until a store replaces it or a trim or bulk removal takes it out.
    if (found == entries_.end() || !found->second.isValid(item, settings, values)) return std::nullopt;
    CachedEncoding& entry = found->second;
    entry.lastUse = ++useCounter_;
    return EncodedImage{entry.data, placeholder(entry.pixelWidth, entry.pixelHeight), entry.format, entry.geometry};
}

std::optional<Bytes> EncodeCache::cachedData(const Item& item, const ProcessParams& settings) {
    // Compares with the effective settings, whereas cachedEncoding compares with the settings
    // exactly as its caller passes them.
    const ProcessParams effective = settings.effective();
    std::lock_guard lock(lock_);
    auto found = entries_.find(item.id());
    if (found == entries_.end() || !found->second.isValid(item, effective, std::nullopt)) return std::nullopt;
    found->second.lastUse = ++useCounter_;
    return found->second.data;
}

void EncodeCache::storeEncoding(const EncodedImage& encoded, const Item& item, const ProcessParams& settings,
                                const MetadataValues& values) {
    CachedEncoding entry;
    entry.settings = std::make_shared<const ProcessParams>(settings);
    entry.geometry = encoded.geometry;
    entry.sourceURL = item.volatileURL()->tmpURL();
    entry.data = encoded.data;
    entry.pixelWidth = encoded.image.width();
    entry.pixelHeight = encoded.image.height();
    entry.format = encoded.format;
    entry.metadataValues = values;

    // The entry is filled in before this point, so the lock is held just for the changes to the
    // map and the total.
    std::lock_guard lock(lock_);
    // The old entry goes first, with its bytes, even if the new one is then refused. Otherwise an
    // outdated encoding would remain, or its size would be counted twice.
    if (auto previous = entries_.find(item.id()); previous != entries_.end()) {
        cachedBytes_ -= size(previous->second.data);
        entries_.erase(previous);
    }
    // Nothing counts against the budget for an empty encoding, so none is kept.
    if (entry.data.empty() || size(entry.data) > byteLimit_) return;
    cachedBytes_ += size(entry.data);
    entry.lastUse = ++useCounter_;
    entries_.insert_or_assign(item.id(), std::move(entry));
    // The new entry is spared, since it alone is known to fit the limit.
    trimCache(item.id());
}

// Drops the least recently used entries until the total is at nine tenths of the limit, so that
// the next small store does not trim again. With a limit of 1000 the target is 900. A kept entry
// of 950 can leave the total above the target, but still within the limit.
void EncodeCache::trimCache(const Uuid& keeping) {
    if (cachedBytes_ <= byteLimit_) return;
    const std::int64_t target = (byteLimit_ / 10) * 9;
    // Use numbers and ids are copied out first, so erasing from entries_ does not disturb the loop
    // below.
    std::vector<std::pair<std::uint64_t, Uuid>> byUse;
    byUse.reserve(entries_.size());
    for (const auto& [id, entry] : entries_)
        byUse.emplace_back(entry.lastUse, id);
    std::sort(byUse.begin(), byUse.end());
    for (const auto& [lastUse, id] : byUse) {
        if (cachedBytes_ <= target) break;
        if (id == keeping) continue;
        auto found = entries_.find(id);
        cachedBytes_ -= size(found->second.data);
        entries_.erase(found);
    }
}

void EncodeCache::retainEncodings(const std::vector<std::shared_ptr<Item>>& items, const ProcessParams& settings) {
    const ProcessParams effective = settings.effective();
    std::lock_guard lock(lock_);
    std::unordered_map<Uuid, const Item*> byID;
    for (const auto& item : items) {
        // Null items are skipped, and of two items with the same id the first counts. The plain
        // pointers hold because items outlives the map.
        if (item) byID.emplace(item->id(), item.get());
    }
    std::erase_if(entries_, [&](const auto& pair) {
        auto item = byID.find(pair.first);
        return item == byID.end() || !pair.second.isValid(*item->second, effective, std::nullopt);
    });
    // erase_if does not report the sizes it removed, so the total is summed anew.
    cachedBytes_ = recount();
}

// An empty list matches nothing and leaves the cache as it was.
void EncodeCache::invalidateEncodings(const std::vector<std::string>& effectIDs) {
    const std::unordered_set<std::string> ids(effectIDs.begin(), effectIDs.end());
    dropEntriesNaming([&](const EffectChoice& choice) { return ids.contains(choice.id); });
}

void EncodeCache::invalidateEncodingsWithEffects() {
    dropEntriesNaming([](const EffectChoice&) { return true; });
}

void EncodeCache::dropEntriesNaming(const std::function<bool(const EffectChoice&)>& matches) {
    std::lock_guard lock(lock_);
    std::erase_if(entries_, [&](const auto& pair) {
        const ProcessParams* settings = pair.second.settings.get();
        // Without settings an entry names no effect, so it is kept.
        if (!settings) return false;
        const EffectChoice& effect = settings->effects.effect;
        const EffectChoice& border = settings->border.border;
        // The border is an effect choice too, so either one is enough to drop the entry. Choices
        // that are not set are not passed to matches, which is why the predicate that accepts
        // everything still spares entries without effects.
        return (effect.isSet() && matches(effect)) || (border.isSet() && matches(border));
    });
    cachedBytes_ = recount();
}

std::int64_t EncodeCache::recount() const {
    std::int64_t total = 0;
    for (const auto& [id, entry] : entries_)
        total += size(entry.data);
    return total;
}

std::int64_t EncodeCache::cachedBytes() const {
    std::lock_guard lock(lock_);
    return cachedBytes_;
}

std::size_t EncodeCache::count() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

// Reads the use number without advancing it, so asking does not protect an entry from trimming.
std::optional<std::uint64_t> EncodeCache::lastUse(const Uuid& itemID) const {
    std::lock_guard lock(lock_);
    auto found = entries_.find(itemID);
    if (found == entries_.end()) return std::nullopt;
    return found->second.lastUse;
}

} // namespace pluff
