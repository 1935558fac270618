/*
 * Turns widths, row positions, clock times and file names into the numbers and strings the image
 * list draws with. Each function works from its arguments and the header's constants and keeps
 * nothing between calls, so the order of calls does not matter.
 */
#include "Pluff/ImageList/ImageListLayout.h"

#include "PluffCore/Base/Values.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <cmath>

namespace pluff {

// n columns take n × 104 + (n − 1) × 8 points, so one spacing is added to make every column cost
// 112. A viewport 400 wide gives 380 / 112 = 3.39, hence 3.
int imageListVerticalStep(ImageListStyle style, double viewportWidth) {
    if (style == ImageListStyle::list) return 1;
    const double perRow = (viewportWidth - 2 * imageListSidePadding + imageListGridSpacing) /
                          (imageListMinimumColumn + imageListGridSpacing);
    if (!std::isfinite(perRow) || perRow < 1) return 1;
    // The cap comes before the conversion because turning a double beyond int's range into an int
    // is undefined.
    return int(std::min(std::floor(perRow), 100000.0));
}

double rowRevealDelay(int index) { return 0.02 * double(std::clamp(index, 0, 12)); }

ShimmerBand shimmerBand(double width, double seconds) {
    constexpr double crossing = 1.4;
    const double period = 1.4 + 0.4;
    const double band = 0.4 * std::max(width, 0.0);
    double phase = std::fmod(seconds, period);
    // fmod keeps the sign of its dividend, so a clock before zero is shifted back into 0…1.8.
    if (phase < 0) phase += period;
    const double progress = std::min(phase / crossing, 1.0);
    // For width 100 at 0.7 s the band is 40 and progress 0.5, so left is 140 × 0.5 − 40 = 30.
    return {(std::max(width, 0.0) + band) * progress - band, band};
}

namespace {

// "-" followed by one or more ASCII digits at the very end: the position of the hyphen.
std::optional<std::size_t> trailingNumberSuffix(const std::string& stem) {
    std::size_t digits = 0;
    while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits]))) ++digits;
    // A stem of digits alone has no place for a hyphen, and the subtraction below would wrap
    // around.
    if (digits == 0 || digits == stem.size()) return std::nullopt;
    const std::size_t hyphen = stem.size() - 1 - digits;
    if (stem[hyphen] != '-') return std::nullopt;
    return hyphen;
}

} // namespace

NameSegments nameSegments(const std::string& displayed, const std::string& comparison) {
    const std::string extension = pathExtension(displayed);
    const std::string stem = extension.empty() ? displayed : deletingPathExtension(displayed);
    const std::string suffix = extension.empty() ? std::string() : "." + extension;
    if (displayed == comparison) return {stem, suffix};
    const std::string common = deletingPathExtension(comparison);
    // "photo-2.jpg" against "photo.png" splits into "photo" and "-2.jpg": the extensions may
    // differ, but the stem must be strictly longer than the shared part.
    if (common.size() < stem.size() && stem.compare(0, common.size(), common) == 0)
        return {common, stem.substr(common.size()) + suffix};
    if (const auto hyphen = trailingNumberSuffix(stem)) return {stem.substr(0, *hyphen), stem.substr(*hyphen) + suffix};
    return {stem, suffix};
}

} // namespace pluff
