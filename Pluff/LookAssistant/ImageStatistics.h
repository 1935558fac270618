#pragma once
// Colour statistics of pixels and the fit of a colour grade that moves one set of statistics
// towards another: how the look assistant matches a graded reference photo before it asks the AI
// service to refine the match.
//
// - Pixels are 8-bit RGBA buffers as `rgba8Pixels` makes them (LookMetrics.h); a pixel counts
//   when its alpha byte is not 0. Luma is 0.2126 r + 0.7152 g + 0.0722 b on the codes / 255 (not
//   linearised); L*, a*, b* and chroma come from `labComponents`; band hues are HSV hues
//   (`hsvComponents`, ColorGradeCompiler.h).
// - The fit starts from the neutral grade and sets the curve, the saturation, the bands, the two
//   split tones and the highlight desaturation; the balance stays neutral.
// - Pure; any thread. Nothing here fails: pixels without an opaque one give the zero statistics,
//   whose fit is well defined.

#include "Pluff/Filters/ColorGradeParameters.h"

#include "PluffCore/Pixels/PixelBuffer.h"

#include <array>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pluff {

struct ImageStatistics {
    using AB = std::pair<double, double>; // (a*, b*)
    using Band = ColorGradeParameters::Band;

    struct BandStatistics {
        double share = 0;  // of all colourful pixels
        double hue = 0;    // circular mean, 0…360
        double chroma = 0; // mean
        bool operator==(const BandStatistics&) const = default;
    };

    std::vector<double> luma{0, 0, 0, 0, 0}; // the 2, 25, 50, 75 and 98 % quantiles
    AB shadowColour{0, 0};                   // mean (a*, b*) where L* < 35
    AB highlightColour{0, 0};                // mean (a*, b*) where L* > 65
    double chroma = 0;                       // mean
    double highlightChroma = 0;              // mean chroma where L* is at least its 90th percentile
    std::map<Band, BandStatistics> bands;    // colourful pixels (chroma > 15) by nearest band

    // The statistics of all counted pixels of all buffers pooled together.
    explicit ImageStatistics(const std::vector<std::span<const std::uint8_t>>& pixelBuffers = {});
    static ImageStatistics of(const std::vector<Bytes>& pixelBuffers);

    // The band whose centre is nearest the hue around the circle; on a tie the earlier band.
    static Band nearestBand(double hue);
    // A grade that takes the source's statistics towards the reference's.
    static ColorGradeParameters fittedGrade(const ImageStatistics& reference, const ImageStatistics& source);
    // (hue, amount 0…1) of the split tone at grey level `luma` (below 0.5 the shadows) whose
    // (a*, b*) shift comes nearest to the wanted one.
    static std::pair<double, double> fittedTone(AB shift, double luma);
    // Every pixel's colour (whatever its alpha) through the grade; the alpha bytes stay.
    static Bytes applyingGrade(const ColorGradeParameters& grade, Bytes pixels);

    struct FitError {
        double tone = 0;       // luma percent
        double colour = 0;     // Lab ab
        double saturation = 0; // percent
    };
    static FitError fitError(const ImageStatistics& statistics, const ImageStatistics& reference);
    // "Fit to the reference (before → after): tone error 12.0 → 3.1 (luma %), …".
    static std::string fitReport(const ImageStatistics& reference, const ImageStatistics& before,
                                 const ImageStatistics& after);

    bool operator==(const ImageStatistics&) const = default;
};

// The fit the reference match starts from: the statistics of the reference and of the photos'
// pixels together, the fitted grade, and the fit line comparing the photos before and after it.
struct ColorGradeFit {
    ColorGradeParameters grade;
    std::string summary;
};
ColorGradeFit fitColorGrade(const std::vector<Bytes>& photos, const Bytes& reference);

} // namespace pluff
