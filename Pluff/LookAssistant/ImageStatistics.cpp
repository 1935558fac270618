/*
 * Condenses 8-bit RGBA pixels into a small set of colour statistics and derives from two such sets
 * the colour grade that moves one towards the other. The constructor does the measuring: one pass
 * over the pixels gathers sums and per-pixel lists, and the quantiles and means are taken
 * afterwards. fittedGrade compares the two results part by part and tries out split tones through
 * the real grade by way of fittedTone. fitColorGrade runs the whole path: measure, fit, grade
 * copies of the photos, measure those again and report both errors.
 */
#include "Pluff/LookAssistant/ImageStatistics.h"

#include "Pluff/Filters/ColorGradeCompiler.h"
#include "Pluff/LookAssistant/LookMetrics.h"

#include "PluffCore/Base/Values.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff {

namespace {

// Degrees in one radian: a hue is divided by it before cos and sin, and the result of atan2 is
// multiplied by it.
constexpr double degrees = 180 / std::numbers::pi;

// (a − b) wrapped into −180…180 the way the band distance is: the remainder keeps the dividend's
// sign, then one turn is taken off or put on.
double wrappedDifference(double a, double b) {
    // 350 against 10 gives 340 and becomes −20; 10 against 350 gives −340 and becomes 20.
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

double distance(ImageStatistics::AB a, ImageStatistics::AB b) {
    return std::hypot(a.first - b.first, a.second - b.second);
}

// Rounds to the nearest code, so 0.5 gives 127.5 and then 128. The clamp has to come before the
// cast, because converting a double outside the target type's range is undefined.
std::uint8_t byteOf(double component) { return std::uint8_t(std::clamp(std::round(component * 255), 0.0, 255.0)); }

// Hues are summed as unit vectors because they lie on a circle: a plain average of 350 and 10
// would give 180, while the vectors add up to a direction of 0.
struct BandSums {
    double cosines = 0, sines = 0, chroma = 0, count = 0;
};

} // namespace

ImageStatistics::ImageStatistics(const std::vector<std::span<const std::uint8_t>>& pixelBuffers) {
    std::vector<double> lumas, lightnesses, chromas;
    AB shadowSum{0, 0}, highlightSum{0, 0};
    double shadowCount = 0, highlightCount = 0, colourful = 0;
    // An entry appears when its first colourful pixel arrives, so each stored band has a count of
    // at least 1 and can be divided by it below.
    std::map<Band, BandSums> sums;
    for (const auto& buffer : pixelBuffers) {
        if (buffer.size() < 4) continue;
        // The bound p + 3 leaves out an incomplete pixel at the end of a buffer.
        for (std::size_t p = 0; p + 3 < buffer.size(); p += 4) {
            if (buffer[p + 3] == 0) continue;
            const int r = buffer[p], g = buffer[p + 1], b = buffer[p + 2];
            lumas.push_back(0.2126 * r / 255 + 0.7152 * g / 255 + 0.0722 * b / 255);
            const auto [l, a, bb] = labComponents(r, g, b);
            const double c = std::hypot(a, bb);
            lightnesses.push_back(l);
            chromas.push_back(c);
            // Pixels with L* from 35 to 65 count towards neither split tone, which keeps the
            // midtones out of both mean colours.
            if (l < 35) shadowSum.first += a, shadowSum.second += bb, shadowCount += 1;
            if (l > 65) highlightSum.first += a, highlightSum.second += bb, highlightCount += 1;
            // The hue of a nearly grey pixel swings with tiny changes of its codes, so only
            // clearly coloured pixels take part in the band statistics.
            if (c > 15) {
                const double h = ColorGradeCompiler::hsvComponents(r / 255.0, g / 255.0, b / 255.0).hue;
                BandSums& band = sums[nearestBand(h)];
                band.cosines += std::cos(h / degrees);
                band.sines += std::sin(h / degrees);
                band.chroma += c;
                band.count += 1;
                colourful += 1;
            }
        }
    }
    // The members keep their defaults here, among them five zero quantiles, so fittedGrade can
    // still index the luma list.
    if (lumas.empty()) return;

    std::sort(lumas.begin(), lumas.end());
    const std::size_t n = lumas.size();
    luma.clear();
    // Takes the sample at the truncated index without interpolating: with 11 pixels the 25 %
    // quantile is at 0.25 × 10 = 2.5, so index 2.
    for (double q : {0.02, 0.25, 0.5, 0.75, 0.98})
        luma.push_back(lumas[std::min(n - 1, std::size_t(q * double(n - 1)))]);
    if (shadowCount > 0) shadowColour = {shadowSum.first / shadowCount, shadowSum.second / shadowCount};
    if (highlightCount > 0) highlightColour = {highlightSum.first / highlightCount, highlightSum.second / highlightCount};
    double chromaSum = 0;
    for (double c : chromas) chromaSum += c;
    chroma = chromaSum / double(chromas.size());

    // A copy is sorted because lightnesses[i] must stay paired with chromas[i] for the sum below.
    std::vector<double> sortedL = lightnesses;
    std::sort(sortedL.begin(), sortedL.end());
    // With 11 pixels this is index 9, so the two lightest count. Pixels equal to the threshold
    // count too, so an image of one flat lightness uses them all.
    const double threshold = sortedL[std::min(n - 1, std::size_t(0.9 * double(n - 1)))];
    double brightSum = 0, brightCount = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (lightnesses[i] >= threshold) brightSum += chromas[i], brightCount += 1;
    highlightChroma = brightCount > 0 ? brightSum / brightCount : 0;

    for (const auto& [band, sum] : sums) {
        // atan2 answers in −180…180, so a mean of −15 is turned into 345 to match the 0…360 range
        // of the other hues.
        double hue = std::atan2(sum.sines, sum.cosines) * degrees;
        if (hue < 0) hue += 360;
        bands[band] = {sum.count / std::max(1.0, colourful), hue, sum.chroma / sum.count};
    }
}

ImageStatistics ImageStatistics::of(const std::vector<Bytes>& pixelBuffers) {
    // The spans only view the bytes of the buffers, which is enough because the constructor has
    // read them before it returns.
    std::vector<std::span<const std::uint8_t>> spans(pixelBuffers.begin(), pixelBuffers.end());
    return ImageStatistics(spans);
}

ImageStatistics::Band ImageStatistics::nearestBand(double hue) {
    // Red is the starting candidate and is skipped in the loop, so it also wins a tie wherever it
    // stands in allBands.
    Band best = Band::red;
    double bestDistance = std::abs(wrappedDifference(ColorGradeParameters::centerHue(Band::red), hue));
    for (Band band : ColorGradeParameters::allBands) {
        if (band == Band::red) continue;
        const double d = std::abs(wrappedDifference(ColorGradeParameters::centerHue(band), hue));
        if (bestDistance > d) best = band, bestDistance = d;
    }
    return best;
}

ColorGradeParameters ImageStatistics::fittedGrade(const ImageStatistics& reference, const ImageStatistics& source) {
    ColorGradeParameters grade = ColorGradeParameters::neutral();
    const auto& R = reference.luma;
    const auto& S = source.luma;
    // The source's length indexes both lists, so the two must be equally long and hold at least
    // two entries. The default and the constructor both give five.
    const std::size_t n = S.size();

    // Tone curve through the paired quantiles, extended to both ends and never falling.
    const double slope0 = (R[1] - R[0]) / std::max(0.01, S[1] - S[0]);
    // The slope between the last two quantiles continues the curve up to white. The floor of 0.01
    // keeps a source with equal quantiles from dividing by zero.
    const double slope1 = (R[n - 1] - R[n - 2]) / std::max(0.01, S[n - 1] - S[n - 2]);
    std::vector<ColorGradeParameters::Point> points;
    // Extends the curve down to black: with R[0] 0.1, S[0] 0.05 and a slope of 1 it starts at
    // 0.05. The clamp limits how far black can be lifted.
    points.push_back({0, std::clamp(R[0] - slope0 * S[0], 0.0, 0.3)});
    // Quantiles within 0.04 of either end are left out, as the two end points already fix the
    // curve there.
    for (std::size_t i = 0; i < n; ++i)
        if (S[i] > 0.04 && S[i] < 0.96) points.push_back({S[i], R[i]});
    points.push_back({1, std::clamp(R[n - 1] + (1 - S[n - 1]) * slope1, 0.7, 1.0)});
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    std::vector<ColorGradeParameters::Point> kept{points.front()};
    for (std::size_t i = 1; i < points.size(); ++i) {
        auto point = points[i];
        // The distance is taken from the last point kept: of 0.30, 0.33 and 0.36 the second is
        // dropped and the third stays. The point at x = 1 is exempt, so the curve still reaches
        // the white end.
        if (point.x != 1 && point.x - kept.back().x < 0.05) continue;
        point.y = std::max(point.y, kept.back().y);
        kept.push_back(point);
    }
    grade.curve = ColorGradeParameters::normalizedCurve(kept);

    // Saturation.
    const double t = source.chroma > 1 ? reference.chroma / source.chroma : 1;
    // Applies nine tenths of the wanted change: a ratio of 1.5 gives 1.45, and a ratio of 3 gives
    // 2.8, cut to 2. A source with a mean chroma of 1 or less uses ratio 1 and keeps its
    // saturation.
    grade.saturation = std::clamp((t - 1) * 0.9 + 1, 0.0, 2.0);
    // A grey reference makes the ratio 0, and the band step divides by it.
    const double tf = std::max(0.01, t);

    // Hue bands present on both sides.
    for (Band band : ColorGradeParameters::allBands) {
        auto r = reference.bands.find(band);
        auto s = source.bands.find(band);
        if (r == reference.bands.end() || s == source.bands.end()) continue;
        // A band with under 2 % of the colourful pixels on either side is too thin a sample to
        // steer a correction.
        if (r->second.share < 0.02 || s->second.share < 0.02) continue;
        auto& adjustment = grade.bands[band];
        // Half the difference the short way round: 40 degrees apart turns the band by 20, and 80
        // apart is held at 30.
        adjustment.hue = std::clamp(wrappedDifference(r->second.hue, s->second.hue) * 0.5, -30.0, 30.0);
        // The overall ratio is divided out, because the global saturation already covers it: a
        // band ratio of 1.8 with an overall ratio of 1.2 leaves 1.5, and half of the excess gives
        // 0.25.
        adjustment.saturation =
            s->second.chroma > 1 ? std::clamp(((r->second.chroma / s->second.chroma) / tf - 1) * 0.5, -0.6, 0.6) : 0;
        adjustment.lightness = 0;
    }

    // Split tones.
    const auto [shadowHue, shadowAmount] = fittedTone(
        {reference.shadowColour.first - source.shadowColour.first, reference.shadowColour.second - source.shadowColour.second},
        0.2);
    grade.shadows = {shadowHue, shadowAmount};
    // The grey level passed also picks the side: fittedTone tries the shadow tone below 0.5 and
    // the highlight tone from there on.
    const auto [highlightHue, highlightAmount] =
        fittedTone({reference.highlightColour.first - source.highlightColour.first,
                    reference.highlightColour.second - source.highlightColour.second},
                   0.8);
    grade.highlights = {highlightHue, highlightAmount};

    // Highlight desaturation when the source's brightest pixels are relatively more colourful.
    if (source.chroma > 1 && reference.chroma > 1) {
        // Both highlight figures are relative to their image's mean chroma, so overall saturation
        // doesn't count twice. Ratios of 2 for the source and 1.5 for the reference give 0.25.
        const double rs = source.highlightChroma / source.chroma;
        const double rr = reference.highlightChroma / reference.chroma;
        if (rs > rr) grade.highlightDesaturation = std::clamp((rs - rr) / std::max(0.01, rs), 0.0, 1.0);
    }
    return grade.clamped();
}

// Searches by trial: it grades one grey with each hue in steps of 5 degrees at full amount, takes
// the hue whose shift points most nearly the wanted way, and scales the amount by length.
std::pair<double, double> ImageStatistics::fittedTone(AB shift, double luma) {
    const double m = std::hypot(shift.first, shift.second);
    const bool shadows = luma < 0.5;
    // A shift this small gets amount 0 with a fixed hue, which also keeps m away from zero in the
    // division below.
    if (m <= 1) return {shadows ? 210.0 : 40.0, 0.0};
    const int g = int(255 * luma);
    const auto base = labComponents(g, g, g);
    // The score is a cosine and can't go below −1, so the first hue with a measurable shift
    // replaces the −2.
    double bestScore = -2, bestHue = 0, bestC = 1;
    for (int hue = 0; hue < 360; hue += 5) {
        ColorGradeParameters parameters = ColorGradeParameters::neutral();
        (shadows ? parameters.shadows : parameters.highlights) = {double(hue), 1};
        const auto mapped = ColorGradeCompiler::Grade(parameters).map({luma, luma, luma});
        const auto lab = labComponents(byteOf(mapped[0]), byteOf(mapped[1]), byteOf(mapped[2]));
        const AB d{lab[1] - base[1], lab[2] - base[2]};
        const double c = std::hypot(d.first, d.second);
        // A shift of half a unit or less has no dependable direction, and the score divides by its
        // length.
        if (c > 0.5) {
            const double score = (d.first * shift.first + d.second * shift.second) / (m * c);
            if (score > bestScore) bestScore = score, bestHue = hue, bestC = c;
        }
    }
    // bestC is the shift at amount 1, so a wanted length of 6 against 12 gives 0.5. This takes the
    // shift to grow evenly with the amount.
    return {bestHue, std::clamp(m / bestC, 0.0, 1.0)};
}

// The pixels are taken by value, changed in place and returned, so the caller's buffer stays as it
// was. One Grade serves the whole buffer.
Bytes ImageStatistics::applyingGrade(const ColorGradeParameters& parameters, Bytes pixels) {
    if (pixels.size() < 4) return pixels;
    const ColorGradeCompiler::Grade grade(parameters);
    for (std::size_t p = 0; p + 3 < pixels.size(); p += 4) {
        const auto mapped = grade.map({pixels[p] / 255.0, pixels[p + 1] / 255.0, pixels[p + 2] / 255.0});
        for (std::size_t c = 0; c < 3; ++c) pixels[p + c] = byteOf(mapped[c]);
    }
    return pixels;
}

ImageStatistics::FitError ImageStatistics::fitError(const ImageStatistics& x, const ImageStatistics& r) {
    FitError error;
    const std::size_t pairs = std::min(x.luma.size(), r.luma.size());
    double sum = 0;
    for (std::size_t i = 0; i < pairs; ++i) sum += std::abs(x.luma[i] - r.luma[i]);
    // The mean gap between paired quantiles in percent of the luma range: gaps that average 0.03
    // give 3.
    error.tone = x.luma.empty() ? 0 : sum / double(x.luma.size()) * 100;
    error.colour = (distance(x.shadowColour, r.shadowColour) + distance(x.highlightColour, r.highlightColour)) / 2;
    // Relative to the reference: a chroma of 25 against 20 is an error of 25 %. A reference
    // without chroma gives 0 instead of a division by zero.
    error.saturation = r.chroma > 0 ? std::abs(x.chroma / r.chroma - 1) * 100 : 0;
    return error;
}

std::string ImageStatistics::fitReport(const ImageStatistics& reference, const ImageStatistics& before,
                                       const ImageStatistics& after) {
    const FitError b = fitError(before, reference), a = fitError(after, reference);
    const std::string arrow = " \u2192 ";
    return "Fit to the reference (before" + arrow + "after): tone error " + fixedText(b.tone, 1) + arrow +
           fixedText(a.tone, 1) + " (luma %), shadow and highlight colour error " + fixedText(b.colour, 1) + arrow +
           fixedText(a.colour, 1) + " (Lab ab), saturation error " + fixedText(b.saturation, 1) + "%" + arrow +
           fixedText(a.saturation, 1) + "%.";
}

ColorGradeFit fitColorGrade(const std::vector<Bytes>& photos, const Bytes& reference) {
    const ImageStatistics referenceStatistics = ImageStatistics::of({reference});
    const ImageStatistics before = ImageStatistics::of(photos);
    ColorGradeFit fit;
    fit.grade = ImageStatistics::fittedGrade(referenceStatistics, before);
    std::vector<Bytes> graded;
    graded.reserve(photos.size());
    // The photos are really graded and measured again, so the "after" numbers include clipping and
    // rounding to bytes.
    for (const auto& photo : photos) graded.push_back(ImageStatistics::applyingGrade(fit.grade, photo));
    fit.summary = ImageStatistics::fitReport(referenceStatistics, before, ImageStatistics::of(graded));
    return fit;
}

} // namespace pluff
