/*
 * Edits the watermark list, tells which entries take up a place or draw, and converts the section
 * to and from JSON. Free locations and the limit on adding are worked out from placedWatermarks,
 * whereas `enabled` comes from hasContent, which asks each watermark whether it draws. Methods
 * that add, replace or remove an entry recompute `enabled` last, once the list has its final
 * shape. Image files are reached through the watermarks themselves, with the store passed along.
 * Decoding migrates older versions step by step, then applies the size limit, then sets `enabled`.
 */
#include "PluffCore/Watermark/WatermarksParams.h"

#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Naming/NamingText.h"

#include <algorithm>

namespace pluff {

namespace {

// Searched front to back by nextFreeLocation. With bottomRight and topRight taken, the next
// watermark goes to bottomLeft.
constexpr std::array<WatermarkLocation, 9> freeLocationOrder{
    WatermarkLocation::bottomRight, WatermarkLocation::bottomLeft, WatermarkLocation::topRight,
    WatermarkLocation::topLeft, WatermarkLocation::bottomCenter, WatermarkLocation::topCenter,
    WatermarkLocation::middleLeft, WatermarkLocation::middleRight, WatermarkLocation::middleCenter};

constexpr std::string_view copyrightPrefix = "© ";

bool isPlaced(const WatermarkParams& w, Watermarks& store) {
    if (w.kind == WatermarkKind::text) return w.enabled;
    return w.image(store).has_value();
}

// The predicate keeps only a view of the id, so the id's text must outlive it; the callers here
// use it up within one find_if.
auto withId(std::string_view id) {
    return [id](const WatermarkParams& w) { return w.id == id; };
}

} // namespace

bool WatermarksParams::hasContent(Watermarks& store) const {
    return std::any_of(watermarks.begin(), watermarks.end(), [&](const auto& w) { return w.drawsSomething(store); });
}

std::vector<WatermarkParams> WatermarksParams::placedWatermarks(Watermarks& store) const {
    std::vector<WatermarkParams> out;
    for (const auto& w : watermarks)
        if (isPlaced(w, store)) out.push_back(w);
    return out;
}

std::vector<WatermarkParams> WatermarksParams::imageWatermarks() const {
    std::vector<WatermarkParams> out;
    for (const auto& w : watermarks)
        if (w.kind == WatermarkKind::image) out.push_back(w);
    return out;
}

bool WatermarksParams::canAddWatermark(Watermarks& store) const { return placedWatermarks(store).size() < maxWatermarks; }

WatermarkLocation WatermarksParams::nextFreeLocation(Watermarks& store) const {
    std::vector<WatermarkLocation> used;
    for (const auto& w : placedWatermarks(store)) used.push_back(w.location);
    for (WatermarkLocation l : freeLocationOrder)
        if (std::find(used.begin(), used.end(), l) == used.end()) return l;
    // Reached only when placed watermarks cover all nine locations; the new one then shares
    // bottomRight.
    return WatermarkLocation::bottomRight;
}

WatermarksParams WatermarksParams::expandingText(const ExportTextValues& values) const {
    // One tagged text is enough to send every text watermark through expand; without any, the
    // result is a plain copy.
    bool tagged = std::any_of(watermarks.begin(), watermarks.end(), [](const auto& w) {
        return w.kind == WatermarkKind::text && w.text.find("{{") != std::string::npos;
    });
    if (!tagged) return *this;
    WatermarksParams out = *this;
    for (auto& w : out.watermarks)
        if (w.kind == WatermarkKind::text) w.text = values.expand(w.text);
    return out;
}

WatermarkImages WatermarksParams::pinnedImages(Watermarks& store) const {
    WatermarkImages images;
    for (const auto& w : watermarks)
        if (w.kind == WatermarkKind::image)
            if (auto image = w.image(store)) images.insert_or_assign(w.imageId, *image);
    return images;
}

void WatermarksParams::removeImages(Watermarks& store) const {
    for (const auto& w : watermarks) w.removeImage(store);
}

void WatermarksParams::copyImages(Watermarks& store) {
    for (auto& w : watermarks) w.copyImage(store);
}

std::string WatermarksParams::addTextWatermark(const std::optional<WatermarkParams>& like, Watermarks& store) {
    WatermarkParams w(true, WatermarkKind::text, "© " + fullUserName());
    w.color = Color::rgba(1, 1, 1, 1);
    w.fontName = std::string(WatermarkParams::systemFontName);
    w.fontMember.clear();
    w.backgroundColor = Color::rgba(0, 0, 0, 0);
    // Only the layout values come from the template; its text, colours, font and location are not
    // taken over.
    if (like) {
        w.size = like->size;
        w.opacity = like->opacity;
        w.inset = like->inset;
        w.insetUnit = like->insetUnit;
    }
    // Asked before push_back, so the new watermark doesn't count its own location as used.
    w.location = nextFreeLocation(store);
    watermarks.push_back(w);
    enabled = hasContent(store);
    return w.id;
}

std::string WatermarksParams::addImageWatermark(std::span<const std::uint8_t> data, std::string name,
                                                const std::optional<WatermarkParams>& like, Watermarks& store) {
    WatermarkLocation location = nextFreeLocation(store);
    WatermarkParams w = like ? *like : imageWatermark();
    // Finds the first image watermark whose image is gone. The iterator stays valid until the
    // erase below because the list isn't touched in between.
    auto broken = std::find_if(watermarks.begin(), watermarks.end(), [&](const WatermarkParams& x) {
        return x.kind == WatermarkKind::image && !x.image(store);
    });
    w.id = broken != watermarks.end() ? broken->id : newUuidString();
    // A fresh image id even with a template or a reused watermark id; otherwise the copy of `like`
    // would still refer to the template's image.
    w.imageId = newUuidString();
    w.kind = WatermarkKind::image;
    w.enabled = true;
    w.location = location;
    w.setImage(data, store); // throws before the list changes
    w.imageName = std::move(name);
    // Erased before push_back, which could invalidate the iterator. The replacement goes to the
    // end of the list, so it is drawn on top instead of in the old entry's position.
    if (broken != watermarks.end()) watermarks.erase(broken);
    watermarks.push_back(w);
    enabled = hasContent(store);
    return w.id;
}

// Works for text watermarks too; these need only a new id, while an image watermark also gets its
// own image through copyImage.
std::optional<std::string> WatermarksParams::duplicateImageWatermark(std::string_view id, Watermarks& store) {
    if (placedWatermarks(store).size() >= maxWatermarks) return std::nullopt;
    auto source = std::find_if(watermarks.begin(), watermarks.end(), withId(id));
    if (source == watermarks.end()) return std::nullopt;
    // Taken by value, since push_back may reallocate the list and leave `source` dangling.
    WatermarkParams copy = *source;
    copy.id = newUuidString();
    if (copy.kind == WatermarkKind::image) copy.copyImage(store);
    copy.location = nextFreeLocation(store);
    watermarks.push_back(copy);
    enabled = hasContent(store);
    return copy.id;
}

void WatermarksParams::removeImageWatermark(std::string_view id, Watermarks& store) {
    auto it = std::find_if(watermarks.begin(), watermarks.end(), withId(id));
    if (it == watermarks.end()) return;
    // Must come before the erase, because the entry holds what is needed to find its image.
    it->removeImage(store);
    watermarks.erase(it);
    enabled = hasContent(store);
}

WatermarkParams WatermarksParams::imageWatermark() const {
    for (const auto& w : watermarks)
        if (w.kind == WatermarkKind::image) return w;
    return WatermarkParams(true, WatermarkKind::image, "");
}

// Ignores the ids: the first image watermark is overwritten even if its id differs, and without
// one the value is appended.
void WatermarksParams::setImageWatermark(const WatermarkParams& watermark, Watermarks& store) {
    auto it = std::find_if(watermarks.begin(), watermarks.end(),
                           [](const WatermarkParams& w) { return w.kind == WatermarkKind::image; });
    if (it != watermarks.end()) *it = watermark;
    else watermarks.push_back(watermark);
    enabled = hasContent(store);
}

std::optional<WatermarkParams> WatermarksParams::watermark(std::string_view id) const {
    auto it = std::find_if(watermarks.begin(), watermarks.end(), withId(id));
    if (it == watermarks.end()) return std::nullopt;
    return *it;
}

void WatermarksParams::setWatermark(std::string_view id, const std::optional<WatermarkParams>& watermark,
                                    Watermarks& store) {
    if (!watermark) return;
    auto it = std::find_if(watermarks.begin(), watermarks.end(), withId(id));
    if (it == watermarks.end()) return;
    *it = *watermark;
    enabled = hasContent(store);
}

void to_json(Json& j, const WatermarksParams& p) {
    j = Json::object();
    j["watermarks"] = p.watermarks;
    j["enabled"] = p.enabled;
    // Always the current version, so a section read from an older version is not migrated again
    // after being saved.
    j["version"] = WatermarksParams::currentVersion;
}

WatermarksParams decodeWatermarks(const Json& j, Watermarks& store) {
    requireObject(j, "WatermarksParams");
    const bool storedEnabled = readRequired<bool>(j, "enabled");
    std::optional<long long> storedVersion;
    readOptional(j, "version", storedVersion);
    // A section without a version counts as version 1 and goes through both migrations below.
    const long long version = storedVersion.value_or(1);
    std::vector<WatermarkParams> list = readRequired<std::vector<WatermarkParams>>(j, "watermarks");

    // Image watermarks pass unchanged. A text watermark survives only if both it and the whole
    // section were switched on and its migration gives a result.
    if (version <= 2) {
        std::vector<WatermarkParams> kept;
        for (const auto& w : list) {
            if (w.kind == WatermarkKind::image) {
                kept.push_back(w);
            } else if (w.enabled && storedEnabled) {
                if (auto migrated = w.migratedFromPluff3Text()) kept.push_back(*migrated);
            }
        }
        list = std::move(kept);
    }
    // Keeps all text, but only those image watermarks that share the first one's id: image ids A,
    // B, A become A, A. Text seen here has already been through the step above.
    if (version <= 1) {
        std::optional<std::string> first;
        std::vector<WatermarkParams> kept;
        for (const auto& w : list) {
            if (w.kind == WatermarkKind::text) {
                kept.push_back(w);
                continue;
            }
            if (!first) first = w.id;
            if (w.id == *first) kept.push_back(w);
        }
        list = std::move(kept);
    }
    // Runs for every version. A disabled text such as “Studio” is switched on, while “© Studio”
    // and blank text stay off.
    for (auto& w : list) {
        if (w.kind != WatermarkKind::text || w.enabled) continue;
        std::string_view t = naming::trimmed(w.text);
        if (!t.empty() && !t.starts_with(copyrightPrefix)) w.enabled = true;
    }
    // Applied after the migrations, so entries they dropped don't use up slots. Every remaining
    // entry counts here, placed or not: of seven, the first five stay.
    if (list.size() > WatermarksParams::maxWatermarks) list.resize(WatermarksParams::maxWatermarks);

    WatermarksParams p;
    p.watermarks = std::move(list);
    // Version 3 disregards the stored switch and goes by content alone. In older versions a switch
    // that was off stays off: version 2 with `enabled` false and a drawable image still gives
    // false.
    p.enabled = (version >= 3 || storedEnabled) ? p.hasContent(store) : false;
    return p;
}

void from_json(const Json& j, WatermarksParams& p) { p = decodeWatermarks(j, Watermarks::shared()); }

} // namespace pluff
