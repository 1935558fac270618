/*
 * Puts numbers on how far a look moves photos from their originals and turns them into a verdict
 * and text. For each photo, measure renders the effect on a reduced copy and hands the pixels of
 * both to LookMetrics::between, which has libvips convert them to Lab and LCh and then sums them
 * in one pass. The resulting list goes to verdict, which tests it against the clipping limits and
 * the strength's ΔE range, and to report, which prints it as a table with that verdict. The
 * strength functions feed guidance, verdict and report from the same limits, so the wording and
 * the judgement agree.
 */
#include "Pluff/LookAssistant/LookMetrics.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/MessagesAPI/AssistantImages.h"

#include "PluffCore/Base/Values.h"
#include "PluffCore/Encoding/ImageEncoders.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff {

namespace {

// "+" in front of values of 0 or more.
std::string signedText(double value, int decimals) {
    return (value >= 0 ? "+" : "") + fixedText(value, decimals);
}

// Photos weigh the same whatever their pixel count. An empty list gives 0 rather than a division
// by zero.
double meanDeltaE(const std::vector<LookMetrics>& metrics) {
    if (metrics.empty()) return 0;
    double sum = 0;
    for (const auto& m : metrics) sum += m.deltaE;
    return sum / double(metrics.size());
}

std::vector<LookMetrics> metricsOf(const LookMeasurement& measurement) {
    std::vector<LookMetrics> metrics;
    metrics.reserve(measurement.size());
    for (const auto& [name, m] : measurement) metrics.push_back(m);
    return metrics;
}

} // namespace

// MARK: - Strength

std::string_view rawValue(LookStrength strength) {
    switch (strength) {
    case LookStrength::subtle: return "subtle";
    case LookStrength::balanced: return "balanced";
    case LookStrength::bold: return "bold";
    case LookStrength::extreme: return "extreme";
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new strength isn't handled above.
    return "balanced";
}

// The inverse of rawValue, by exact match: "bold" is found, "Bold" gives nullopt. A strength has
// to be in allLookStrengths to be recognised.
std::optional<LookStrength> lookStrength(std::string_view text) {
    for (LookStrength strength : allLookStrengths)
        if (rawValue(strength) == text) return strength;
    return std::nullopt;
}

// Relies on rawValue returning non-empty text that starts with a lowercase ASCII letter: 'b' - 'a'
// + 'A' is 'B'.
std::string capitalisedName(LookStrength strength) {
    std::string name(rawValue(strength));
    name[0] = char(name[0] - 'a' + 'A');
    return name;
}

// A closed range where the strength has an upper limit, such as "6–12" for balanced, otherwise a
// floor, such as "at least 11" for bold.
std::string meanDeltaETarget(LookStrength strength) {
    const std::string lower = fixedText(lowerDeltaE(strength), 0);
    if (const auto upper = upperDeltaE(strength)) return lower + "\u2013" + fixedText(*upper, 0);
    return "at least " + lower;
}

namespace {
// Each phrase is set into the middle of guidance's sentence, so it starts in lowercase and has no
// full stop.
std::string strengthPhrase(LookStrength strength) {
    switch (strength) {
    case LookStrength::subtle:
        return "side by side with the original the difference is clear, but the photo still reads as natural";
    case LookStrength::balanced: return "the look is obvious side by side and noticeable on its own";
    case LookStrength::bold:
        return "someone glancing at a small thumbnail next to the original sees the look immediately";
    case LookStrength::extreme: return "the look dominates the photo; stylised colour and contrast are the point";
    }
    return {};
}
} // namespace

std::string guidance(LookStrength strength) {
    return "Strength: " + capitalisedName(strength) + ". Target: mean \u0394E " + meanDeltaETarget(strength) +
           " between before and after on the renders, and " + strengthPhrase(strength) + ".";
}

// Neighbouring ranges may overlap: a mean ΔE of 6.5 passes both as subtle (2 to 7) and as balanced
// (6 to 12).
double lowerDeltaE(LookStrength strength) {
    switch (strength) {
    case LookStrength::subtle: return 2;
    case LookStrength::balanced: return 6;
    case LookStrength::bold: return 11;
    case LookStrength::extreme: return 20;
    }
    return 0;
}

// Bold and extreme have no ceiling, so verdict can't call them too strong.
std::optional<double> upperDeltaE(LookStrength strength) {
    switch (strength) {
    case LookStrength::subtle: return 7;
    case LookStrength::balanced: return 12;
    default: return std::nullopt;
    }
}

// MARK: - Colour

std::array<double, 3> labComponents(int red, int green, int blue) {
    float r = 0, g = 0, b = 0, x = 0, y = 0, z = 0, l = 0, a = 0, bb = 0;
    vips_col_sRGB2scRGB_8(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255), &r, &g, &b);
    vips_col_scRGB2XYZ(r, g, b, &x, &y, &z);
    vips_col_XYZ2Lab(x, y, z, &l, &a, &bb);
    return {l, a, bb};
}

// A failed render gives empty bytes, which LookMetrics::between answers with default metrics.
Bytes rgba8Pixels(const Image& image) {
    auto rendered = renderRGBA8(image); // packed rows
    return rendered ? std::move(rendered->bytes) : Bytes{};
}

// MARK: - Measuring

namespace {

// The first `pixels` pixels of packed RGBA bytes as an image up to 4096 pixels wide; the last row
// is filled up with transparent pixels, which the measure skips.
vips::VImage pixelImage(std::span<const std::uint8_t> bytes, std::size_t pixels) {
    // The height rounds up: 5000 pixels become 4096 × 2. `pixels` must not be 0, as the width
    // would then be 0 and divide here; the caller checks that first.
    const std::size_t width = std::min<std::size_t>(pixels, 4096), height = (pixels + width - 1) / width;
    Bytes padded(width * height * 4, 0);
    std::copy_n(bytes.begin(), pixels * 4, padded.begin());
    return Image::fromPixels(padded, {std::int64_t(width), std::int64_t(height)}).vips();
}

// L*, a*, b*, chroma and hue of an RGBA image's colours.
vips::VImage labAndLCh(const vips::VImage& pixels) {
    // Alpha is left out, as it isn't a colour to convert.
    const vips::VImage lab = pixels.extract_band(0, vips::VImage::option()->set("n", 3))
                                 .colourspace(VIPS_INTERPRETATION_LAB,
                                              vips::VImage::option()->set("source_space", VIPS_INTERPRETATION_sRGB));
    // Band 0 of LCh is the same L* that Lab already holds, so only chroma and hue are joined on.
    return lab.bandjoin(lab.colourspace(VIPS_INTERPRETATION_LCH).extract_band(1, vips::VImage::option()->set("n", 2)));
}

} // namespace

// Pixels are paired by position, so both sides need the same dimensions; if the lengths differ,
// the longer one's tail is ignored. Empty input, a failed conversion and a fully transparent pair
// give default metrics.
LookMetrics LookMetrics::between(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    const std::size_t pixels = std::min(before.size(), after.size()) / 4;
    if (pixels == 0) return {};
    // libvips converts both sides and measures each pixel's ΔE*ab; the pass below sums them.
    std::vector<float> values;
    // Follows the band order of the joined image below: five values of `before`, five of `after`,
    // then ΔE. `count` is thereby 11, the number of floats per pixel; a change to the bands has to
    // be made here too.
    enum Value { l1, a1, b1, c1, h1, l2, a2, b2, c2, h2, deltaE, count };
    try {
        const vips::VImage one = pixelImage(before, pixels), two = pixelImage(after, pixels);
        const vips::VImage lab1 = labAndLCh(one), lab2 = labAndLCh(two);
        // ΔE takes the three Lab bands alone, since chroma and hue would count the same difference
        // again. The cast makes it valid to read the memory as floats.
        const vips::VImage measured =
            lab1.bandjoin(lab2).bandjoin(lab1.extract_band(0, vips::VImage::option()->set("n", 3))
                                             .dE76(lab2.extract_band(0, vips::VImage::option()->set("n", 3))))
                .cast(VIPS_FORMAT_FLOAT);
        std::size_t size = 0;
        // The libvips pipeline is computed here, so conversion errors can surface at this call.
        // The buffer belongs to the caller and is released with g_free; `size` is in bytes.
        auto* data = static_cast<float*>(measured.write_to_memory(&size));
        values.assign(data, data + size / sizeof(float));
        g_free(data);
    } catch (const vips::VError&) {
        // Empties libvips' error buffer, so this text doesn't turn up in a later error.
        vips_error_clear();
        return {};
    } catch (const Error&) {
        return {};
    }
    if (values.size() < pixels * count) return {};

    double n = 0, sumC1 = 0, sumC2 = 0, sumL1 = 0, sumL1sq = 0, sumL2 = 0, sumL2sq = 0;
    double hueWeight = 0, hueSum = 0, deltaSum = 0;
    double clippedAfter = 0, clippedBefore = 0, crushedAfter = 0, crushedBefore = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t p = i * 4;
        // Skips pixels invisible on both sides, including in `n`. A pixel transparent on just one
        // side still counts.
        if (before[p + 3] == 0 && after[p + 3] == 0) continue;
        const float* v = values.data() + i * count;
        n += 1;
        sumC1 += v[c1];
        sumC2 += v[c2];
        sumL1 += v[l1];
        sumL1sq += double(v[l1]) * v[l1];
        sumL2 += v[l2];
        sumL2sq += double(v[l2]) * v[l2];
        // Hue means little near grey, so both sides need some chroma. The difference takes the
        // short way round: 350° to 10° is -340, which becomes +20. Weighting by the earlier chroma
        // lets vivid colours decide the average.
        if (v[c1] > 8 && v[c2] > 8) {
            double dh = double(v[h2]) - v[h1];
            if (dh > 180) dh -= 360;
            if (dh < -180) dh += 360;
            hueWeight += v[c1];
            hueSum += v[c1] * dh;
        }
        deltaSum += v[deltaE];
        // The brightest channel decides both tests: one channel at 254 or more counts as clipped,
        // while crushed needs all three at 2 or less.
        const int m1 = std::max({before[p], before[p + 1], before[p + 2]});
        const int m2 = std::max({after[p], after[p + 1], after[p + 2]});
        if (m2 >= 254) clippedAfter += 1;
        if (m1 >= 254) clippedBefore += 1;
        if (m2 <= 2) crushedAfter += 1;
        if (m1 <= 2) crushedBefore += 1;
    }
    if (n == 0) return {};
    LookMetrics m;
    m.deltaE = deltaSum / n;
    // Standard deviation of L*, as the mean of squares less the squared mean. Rounding can push
    // that slightly below 0 on a flat image, where the square root would give NaN.
    const double sigma1 = std::sqrt(std::max(0.0, sumL1sq / n - (sumL1 / n) * (sumL1 / n)));
    const double sigma2 = std::sqrt(std::max(0.0, sumL2sq / n - (sumL2 / n) * (sumL2 / n)));
    // Ratios to the original: a spread going from 10 to 12 gives 1.2. An almost flat or colourless
    // original gives 1, as dividing by its tiny value would blow the ratio up.
    m.contrast = sigma1 > 0.5 ? sigma2 / sigma1 : 1;
    m.saturation = sumC1 > 0.5 * n ? sumC2 / sumC1 : 1;
    m.hueShift = hueWeight > 0 ? hueSum / hueWeight : 0;
    m.lightness = (sumL2 - sumL1) / n;
    m.highlightsClipped = clippedAfter / n * 100;
    m.highlightsClippedBefore = clippedBefore / n * 100;
    m.shadowsCrushed = crushedAfter / n * 100;
    m.shadowsCrushedBefore = crushedBefore / n * 100;
    return m;
}

LookMeasurement measure(const EffectSnapshot& effect, const std::vector<LookAssistantPhoto>& photos) {
    LookMeasurement measurement;
    measurement.reserve(photos.size());
    for (const auto& photo : photos) {
        // The effect is rendered from the same reduced copy it is compared with, so the loss from
        // downscaling doesn't count as a difference.
        const Image before = downscaled(photo.image, 192);
        const Image after = renderEffect(effect, before, 1.0);
        measurement.emplace_back(photo.name(), LookMetrics::between(rgba8Pixels(before), rgba8Pixels(after)));
    }
    return measurement;
}

// MARK: - Judging and reporting

LookVerdict verdict(const std::vector<LookMetrics>& metrics, LookStrength strength) {
    // Clipping is tested first and a single photo is enough to fail, whereas ΔE is judged on the
    // average: photos at 4 and 10 average 7 and pass as balanced. Both ends of the range pass.
    if (metrics.empty()) return LookVerdict::pass;
    for (const auto& m : metrics)
        if (m.newlyCrushed() > clippingLimitShadows || m.newlyClipped() > clippingLimitHighlights)
            return LookVerdict::clipping;
    const double mean = meanDeltaE(metrics);
    if (mean < lowerDeltaE(strength)) return LookVerdict::tooSubtle;
    if (auto upper = upperDeltaE(strength); upper && mean > *upper) return LookVerdict::tooStrong;
    return LookVerdict::pass;
}

LookVerdict verdict(const LookMeasurement& measurement, LookStrength strength) {
    return verdict(metricsOf(measurement), strength);
}

// The columns and their order have to match the header line in report.
std::string reportRow(int position, const std::string& name, const LookMetrics& m) {
    return std::to_string(position) + " " + name + " | " + fixedText(m.deltaE, 1) + " | " + fixedText(m.contrast, 2) +
           " | " + fixedText(m.saturation, 2) + " | " + signedText(m.hueShift, 0) + " | " + signedText(m.lightness, 1) +
           " | " + fixedText(m.highlightsClipped, 1) + " (" + signedText(m.newlyClipped(), 1) + ") | " +
           fixedText(m.shadowsCrushed, 1) + " (" + signedText(m.newlyCrushed(), 1) + ")";
}

std::string report(const LookMeasurement& measurement, std::optional<LookStrength> strength) {
    if (measurement.empty()) return {};
    std::string text = "Measured on the renders";
    text += strength ? " (" + guidance(*strength) + ")" : std::string(":");
    text += "\nphoto | \u0394E | contrast \u00d7 | saturation \u00d7 | hue shift \u00b0 | lightness \u0394 | "
            "highlights clipped % (new) | shadows crushed % (new)";
    for (std::size_t i = 0; i < measurement.size(); ++i)
        text += "\n" + reportRow(int(i + 1), measurement[i].first, measurement[i].second);
    // The verdict uses the unrounded mean, so close to a limit it can seem to disagree with the
    // printed average.
    const auto metrics = metricsOf(measurement);
    text += "\nAverage \u0394E " + fixedText(meanDeltaE(metrics), 1);
    if (!strength) return text + ".";
    const std::string name = capitalisedName(*strength);
    switch (verdict(metrics, *strength)) {
    case LookVerdict::pass: return text + ": PASS for " + name + ".";
    case LookVerdict::tooSubtle:
        return text + ": FAIL, too subtle for " + name +
               ". Strengthen the look's main moves decisively (roughly double them) before anything else, and "
               "don't set done until this passes.";
    case LookVerdict::tooStrong:
        return text + ": FAIL, too strong for " + name + ". Ease the main moves back, keeping the look's character.";
    case LookVerdict::clipping:
        return text + ": FAIL, clipping. Some photos newly clip more than " + fixedText(clippingLimitHighlights, 0) +
               "% of highlights or crush more than " + fixedText(clippingLimitShadows, 0) +
               "% of shadows. Fix that with the curve or exposure without weakening the look.";
    }
    return text;
}

// Built on the first call and kept for the rest of the program, so the reference stays valid.
const Image& chartImage() {
    static const Image chart = [] {
        constexpr int side = 40;
        const std::array<std::array<double, 3>, 12> colours{{
            {0.04, 0.04, 0.04}, {0.2, 0.2, 0.2}, {0.38, 0.38, 0.38}, {0.55, 0.55, 0.55}, {0.75, 0.75, 0.75},
            {0.96, 0.96, 0.96}, {0.45, 0.32, 0.26}, {0.78, 0.6, 0.51}, {0.38, 0.5, 0.68}, {0.34, 0.43, 0.22},
            {0.72, 0.18, 0.17}, {0.92, 0.79, 0.18},
        }};
        std::vector<vips::VImage> squares;
        for (const auto& colour : colours) {
            std::vector<double> codes;
            // Fractions become whole 8-bit codes: 0.45 × 255 = 114.75 gives 115. The 255 added
            // after them is opaque alpha.
            for (double c : colour) codes.push_back(double(std::lround(c * 255)));
            codes.push_back(255);
            squares.push_back(uniformImage({side, side}, codes).vips());
        }
        // Six squares a row: the greys above, the colours below.
        return Image(vips::VImage::arrayjoin(squares, vips::VImage::option()->set("across", 6)).copy_memory());
    }();
    return chart;
}

} // namespace pluff
