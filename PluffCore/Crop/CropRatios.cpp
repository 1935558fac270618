/*
 * Holds the fixed tables of crop shapes and answers lookups by identifier, label texts and hashes
 * for their rows. Each table is built by its first caller and kept in a function-local static,
 * whose initialisation C++ makes thread-safe. Lookups hand out pointers into these vectors, so the
 * tables must never change after they are built. Display texts therefore keep the language that
 * was in force at that first call.
 */
#include "PluffCore/Crop/CropRatios.h"

#include "PluffCore/Base/Localized.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace pluff {

namespace {

// Localised texts are looked up by their English text once, when the lists are first built.
std::vector<CropRatio> makeGeneric() {
    // The terms are floating point because of rows such as 1.91:1.
    return {
        {"1:1", "1:1", 1, 1},       {"4:5", "4:5", 4, 5},       {"5:4", "5:4", 5, 4},
        {"3:4", "3:4", 3, 4},       {"4:3", "4:3", 4, 3},       {"2:3", "2:3", 2, 3},
        {"3:2", "3:2", 3, 2},       {"9:16", "9:16", 9, 16},    {"16:9", "16:9", 16, 9},
        {"1.91:1", "1.91:1", 1.91, 1}, {"2:1", "2:1", 2, 1},    {"3:1", "3:1", 3, 1},
        {"21:9", "21:9", 21, 9},    {"custom", localized("Custom"), 3, 2},
    };
}

// Stored settings hold these identifiers, so renaming one leaves its old settings without a shape
// or preset size.
std::vector<CropSocialPreset> makeSocial() {
    return {
        {"instagram.square", "Instagram", localized("Square"), 1080, 1080},
        {"instagram.portrait", "Instagram", localized("Portrait"), 1080, 1350},
        {"instagram.grid", "Instagram", localized("Grid portrait"), 1080, 1440},
        {"instagram.landscape", "Instagram", localized("Landscape"), 1080, 566},
        {"instagram.story", "Instagram", localized("Story / Reel"), 1080, 1920},
        {"facebook.portrait", "Facebook", localized("Feed portrait"), 1080, 1350},
        {"facebook.link", "Facebook", localized("Link"), 1200, 630},
        {"facebook.story", "Facebook", localized("Story"), 1080, 1920},
        {"x.post", "X", localized("Post"), 1600, 900},
        {"x.header", "X", localized("Header"), 1500, 500},
        {"linkedin.post", "LinkedIn", localized("Post"), 1200, 627},
        {"linkedin.square", "LinkedIn", localized("Square"), 1200, 1200},
        {"linkedin.banner", "LinkedIn", localized("Banner"), 1584, 396},
        {"pinterest.pin", "Pinterest", localized("Pin"), 1000, 1500},
        {"youtube.thumbnail", "YouTube", localized("Thumbnail"), 1280, 720},
        {"tiktok.photo", "TikTok", localized("Photo / cover"), 1080, 1920},
        {"threads.portrait", "Threads", localized("Portrait"), 1080, 1350},
        {"web.opengraph", localized("Web"), localized("Open Graph"), 1200, 630},
    };
}

// printf's "%.3g": three significant digits, trailing zeros dropped, a full stop whatever the locale.
std::string threeDigits(double value) {
    char buffer[32];
    // to_chars writes no terminating null, so the string is built from the returned end pointer.
    // Three digits with sign and exponent fit easily into 32 characters.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
    return std::string(buffer, result.ptr);
}

// Returns a pointer into `rows`, so the vector passed in must outlive the result; the static
// tables do.
template <class Row>
const Row* find(const std::vector<Row>& rows, std::string_view id) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
    return it == rows.end() ? nullptr : &*it;
}

// Mixing in the shifted seed makes the order of the fields count, so width and height are not
// interchangeable. Unsigned overflow wraps and is harmless here.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

std::string CropSocialPreset::ratioLabel() const {
    std::int64_t g = std::gcd(width, height);
    // gcd(0, 0) is 0, which would make the divisions below fail.
    if (g < 2) g = 1;
    std::int64_t a = width / g;
    std::int64_t b = height / g;
    // 1080×1350 reduces by 270 to "4:5". 1200×630 reduces to 40:21, whose 40 is over the limit, so
    // it reads "1.9:1". Tall shapes put the 1 first, which keeps the decimal at 1 or more.
    if (std::max(a, b) > 21) {
        double x = double(width) / double(height);
        return x >= 1 ? threeDigits(x) + ":1" : "1:" + threeDigits(1 / x);
    }
    return std::to_string(a) + ":" + std::to_string(b);
}

std::string CropSocialPreset::sizeLabel() const {
    // The translation keeps the two integer placeholders; the width fills the first.
    std::string label = localized("%lld×%lld");
    for (std::int64_t value : {width, height}) {
        // Searching from the start again works because the first placeholder has already been
        // replaced by digits. A translation with too few placeholders ends the loop early and
        // keeps the rest of its text.
        auto at = label.find("%lld");
        if (at == std::string::npos) break;
        label.replace(at, 4, std::to_string(value));
    }
    return label;
}

namespace CropRatios {

const std::vector<CropRatio>& generic() {
    static const std::vector<CropRatio> rows = makeGeneric();
    return rows;
}

const std::vector<CropSocialPreset>& social() {
    static const std::vector<CropSocialPreset> rows = makeSocial();
    return rows;
}

const CropRatio* generic(std::string_view id) { return find(generic(), id); }
const CropSocialPreset* social(std::string_view id) { return find(social(), id); }

std::vector<std::string> platforms() {
    std::vector<std::string> result;
    for (const auto& preset : social()) {
        // A linear search keeps the order of first appearance, which a sorted set would lose.
        if (std::find(result.begin(), result.end(), preset.platform) == result.end()) result.push_back(preset.platform);
    }
    return result;
}

} // namespace CropRatios

} // namespace pluff

// Covers the same fields as the defaulted ==, so equal rows get equal hashes. A field added to the
// struct takes part in == at once and can be added here too.
std::size_t std::hash<pluff::CropRatio>::operator()(const pluff::CropRatio& r) const noexcept {
    std::size_t seed = std::hash<std::string>{}(r.id);
    pluff::combine(seed, std::hash<std::string>{}(r.title));
    pluff::combine(seed, std::hash<double>{}(r.width));
    pluff::combine(seed, std::hash<double>{}(r.height));
    return seed;
}

// Keep to fields that == compares; hashing anything else could give equal presets different
// hashes.
std::size_t std::hash<pluff::CropSocialPreset>::operator()(const pluff::CropSocialPreset& p) const noexcept {
    std::size_t seed = std::hash<std::string>{}(p.id);
    pluff::combine(seed, std::hash<std::string>{}(p.platform));
    pluff::combine(seed, std::hash<std::string>{}(p.title));
    pluff::combine(seed, std::hash<std::int64_t>{}(p.width));
    pluff::combine(seed, std::hash<std::int64_t>{}(p.height));
    return seed;
}
