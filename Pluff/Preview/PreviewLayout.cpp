/*
 * Computes the sizes, positions and texts of the split preview from plain numbers, with no state
 * kept between calls. Fitting builds up in steps: the margin is taken off the pane, the image is
 * scaled into what remains, and the scale is read back from the fitted width. Label placement
 * takes the needed width and the previous placement from its caller, who has to pass the last
 * answer back in for the hysteresis to work.
 */
#include "Pluff/Preview/PreviewLayout.h"

#include "Pluff/Actions/RecipeDocument.h"

#include "PluffCore/Base/Values.h"
#include "PluffCore/Compression/CompressionParams.h"
#include "PluffCore/Compression/OutputFormats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace pluff {

Size previewScaledToFit(Size area, Size pixels) {
    const double w = pixels.width, h = pixels.height;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    // For example, 4000 x 2000 pixels in an 800 x 600 area give min(0.2, 0.3) = 0.2, hence 800 x
    // 400.
    if (!(w > 0) || !(h > 0) || !(area.width > 0) || !(area.height > 0)) return {};
    const double s = std::min(area.width / w, area.height / h);
    return {w * s, h * s};
}

Size previewFittedSize(Size pane, Size pixels) {
    return previewScaledToFit({pane.width - 2 * previewFitMargin, pane.height - 2 * previewFitMargin}, pixels);
}

double previewFitScale(Size pane, Size pixels) {
    return previewFittedSize(pane, pixels).width / std::max(pixels.width, 1.0);
}

double splitLabelsNeededWidth(double beforeWidth, double afterWidth, bool showsBeforeAfter) {
    const double before = showsBeforeAfter ? beforeWidth : 0;
    double needed = 24;
    int count = 0;
    for (double width : {before, afterWidth})
        if (width > 0) {
            needed += width;
            ++count;
        }
    // Gaps exist only between labels that are present: widths 100 and 80 need 24 + 180 + 12 = 216,
    // while 80 alone needs 104.
    if (count > 1) needed += 12 * (count - 1);
    return needed;
}

SplitLabelPlacement splitLabelPlacement(std::optional<SplitLabelPlacement> previous, double neededWidth,
                                        double visibleWidth, double paneWidth) {
    constexpr double hysteresis = 8;
    const SplitLabelPlacement was = previous.value_or(SplitLabelPlacement::onImage);
    // With 216 needed, labels on the image stay there down to 216 but return only at 224. Leaving
    // the stacked placement costs the extra 8 in both directions, and no previous placement counts
    // as onImage, so the first answer uses the plain width.
    const double toImage = was == SplitLabelPlacement::onImage ? neededWidth : neededWidth + hysteresis;
    const double toCorners = was == SplitLabelPlacement::stacked ? neededWidth + hysteresis : neededWidth;
    if (visibleWidth >= toImage) return SplitLabelPlacement::onImage;
    if (paneWidth >= toCorners) return SplitLabelPlacement::paneCorners;
    return SplitLabelPlacement::stacked;
}

SplitLineGeometry splitLineGeometry(double x) {
    // For x = 100.3 the white line starts at 99.5, the shadow at 98.5 and the grip at 94.3.
    const double line = roundHalfAway(x) - 0.5;
    return {line - 1, line, x - 6};
}

double splitFraction(double offset, double imageWidth) {
    const double fraction = imageWidth > 1 ? offset / imageWidth : offset;
    // std::clamp would pass NaN through unchanged.
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::string splitAccessibilityValue(double split) {
    return std::to_string(static_cast<long long>(std::trunc(split * 100))) + " percent before";
}

std::optional<std::string> sizeChangeText(std::uint64_t originalBytes, std::uint64_t newBytes) {
    const auto p = sizeChangePercent(originalBytes, newBytes);
    if (!p || *p == 0) return std::nullopt;
    // The sign moves into the word: 1000 bytes becoming 1200 give -20, shown as 20% larger.
    return percentText(*p > 0 ? *p : -*p) + (*p > 0 ? " smaller" : " larger");
}

std::optional<std::int64_t> sizeChangePercent(std::uint64_t originalBytes, std::uint64_t newBytes) {
    if (originalBytes == 0) return std::nullopt;
    const double ratio = static_cast<double>(newBytes) / static_cast<double>(originalBytes);
    const double p = roundHalfAway((1 - ratio) * 100);
    if (!std::isfinite(p)) return std::nullopt;
    // Keeps the cast in range: one byte growing to the uint64 maximum would give about -1.8e21,
    // beyond int64.
    return static_cast<std::int64_t>(std::clamp(p, -1e15, 1e15));
}

std::string pixelSizeText(PixelSize size) {
    return std::to_string(size.width) + "\u00D7" + std::to_string(size.height);
}

std::string imageFormatTitle(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    auto upper = [](std::string_view text) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return out;
    };
    const auto type = typeIdentifierForExtension(extension);
    if (!type) return upper(extension);
    for (const OutputFormat& format : outputFormats())
        if (typeIdentifierForExtension(fileExtension(format.format)) == type) return std::string(title(format.format));
    return upper(preferredExtension(*type).value_or(extension));
}

double listColumnIdealWidth(std::optional<double> stored) {
    const double width = stored && std::isfinite(*stored) ? *stored : listColumnDefaultWidth;
    return std::clamp(width, listColumnMinimumWidth, listColumnMaximumWidth);
}

std::optional<double> listColumnStoredWidth(double reported) {
    // NaN fails the first test and infinity the second. There is no upper limit here: 600 is
    // stored as 600 and cut to 520 by listColumnIdealWidth.
    if (!(reported >= listColumnMinimumWidth) || !std::isfinite(reported)) return std::nullopt;
    return roundHalfAway(reported);
}

} // namespace pluff
