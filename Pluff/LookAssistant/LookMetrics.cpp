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

const std::array<double, 256>& srgbLinearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> made{};
        for (int c = 0; c < 256; ++c) {
            const double v = c / 255.0;
            made[std::size_t(c)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return made;
    }();
    return table;
}

double labF(double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116;
}

double hueAngle(double a, double b) {
    double h = std::atan2(b, a) * 180 / std::numbers::pi;
    return h < 0 ? h + 360 : h;
}

// "+" in front of values of 0 or more.
std::string signedText(double value, int decimals) {
    return (value >= 0 ? "+" : "") + fixedText(value, decimals);
}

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
    return "balanced";
}

std::optional<LookStrength> lookStrength(std::string_view text) {
    for (LookStrength strength : allLookStrengths)
        if (rawValue(strength) == text) return strength;
    return std::nullopt;
}

std::string capitalisedName(LookStrength strength) {
    std::string name(rawValue(strength));
    name[0] = char(name[0] - 'a' + 'A');
    return name;
}

std::string meanDeltaETarget(LookStrength strength) {
    const std::string lower = fixedText(lowerDeltaE(strength), 0);
    if (const auto upper = upperDeltaE(strength)) return lower + "\u2013" + fixedText(*upper, 0);
    return "at least " + lower;
}

namespace {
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

double lowerDeltaE(LookStrength strength) {
    switch (strength) {
    case LookStrength::subtle: return 2;
    case LookStrength::balanced: return 6;
    case LookStrength::bold: return 11;
    case LookStrength::extreme: return 20;
    }
    return 0;
}

std::optional<double> upperDeltaE(LookStrength strength) {
    switch (strength) {
    case LookStrength::subtle: return 7;
    case LookStrength::balanced: return 12;
    default: return std::nullopt;
    }
}

// MARK: - Colour

std::array<double, 3> labComponents(int red, int green, int blue) {
    const auto& table = srgbLinearTable();
    const double r = table[std::size_t(std::clamp(red, 0, 255))];
    const double g = table[std::size_t(std::clamp(green, 0, 255))];
    const double b = table[std::size_t(std::clamp(blue, 0, 255))];
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Bytes rgba8Pixels(const Image& image) {
    auto rendered = renderRGBA8(image); // packed rows
    return rendered ? std::move(rendered->bytes) : Bytes{};
}

// MARK: - Measuring

LookMetrics LookMetrics::between(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    const std::size_t n = std::min(before.size(), after.size()) / 4 * 4;
    if (n < 4) return {};
    double count = 0, sumC1 = 0, sumC2 = 0, sumL1 = 0, sumL1sq = 0, sumL2 = 0, sumL2sq = 0;
    double hueWeight = 0, hueSum = 0, deltaSum = 0;
    double clippedAfter = 0, clippedBefore = 0, crushedAfter = 0, crushedBefore = 0;
    for (std::size_t p = 0; p + 4 <= n; p += 4) {
        if (before[p + 3] == 0 && after[p + 3] == 0) continue;
        count += 1;
        const auto [l1, a1, b1] = labComponents(before[p], before[p + 1], before[p + 2]);
        const auto [l2, a2, b2] = labComponents(after[p], after[p + 1], after[p + 2]);
        const double c1 = std::hypot(a1, b1), c2 = std::hypot(a2, b2);
        sumC1 += c1;
        sumC2 += c2;
        sumL1 += l1;
        sumL1sq += l1 * l1;
        sumL2 += l2;
        sumL2sq += l2 * l2;
        if (c1 > 8 && c2 > 8) {
            double dh = hueAngle(a2, b2) - hueAngle(a1, b1);
            if (dh > 180) dh -= 360;
            if (dh < -180) dh += 360;
            hueWeight += c1;
            hueSum += c1 * dh;
        }
        deltaSum += std::sqrt((l2 - l1) * (l2 - l1) + (a2 - a1) * (a2 - a1) + (b2 - b1) * (b2 - b1));
        const int m1 = std::max({before[p], before[p + 1], before[p + 2]});
        const int m2 = std::max({after[p], after[p + 1], after[p + 2]});
        if (m2 >= 254) clippedAfter += 1;
        if (m1 >= 254) clippedBefore += 1;
        if (m2 <= 2) crushedAfter += 1;
        if (m1 <= 2) crushedBefore += 1;
    }
    if (count == 0) return {};
    LookMetrics m;
    m.deltaE = deltaSum / count;
    const double sigma1 = std::sqrt(std::max(0.0, sumL1sq / count - (sumL1 / count) * (sumL1 / count)));
    const double sigma2 = std::sqrt(std::max(0.0, sumL2sq / count - (sumL2 / count) * (sumL2 / count)));
    m.contrast = sigma1 > 0.5 ? sigma2 / sigma1 : 1;
    m.saturation = sumC1 > 0.5 * count ? sumC2 / sumC1 : 1;
    m.hueShift = hueWeight > 0 ? hueSum / hueWeight : 0;
    m.lightness = (sumL2 - sumL1) / count;
    m.highlightsClipped = clippedAfter / count * 100;
    m.highlightsClippedBefore = clippedBefore / count * 100;
    m.shadowsCrushed = crushedAfter / count * 100;
    m.shadowsCrushedBefore = crushedBefore / count * 100;
    return m;
}

LookMeasurement measure(const EffectSnapshot& effect, const std::vector<LookAssistantPhoto>& photos) {
    LookMeasurement measurement;
    measurement.reserve(photos.size());
    for (const auto& photo : photos) {
        const Image before = downscaled(photo.image, 192);
        const Image after = renderEffect(effect, before, 1.0);
        measurement.emplace_back(photo.name(), LookMetrics::between(rgba8Pixels(before), rgba8Pixels(after)));
    }
    return measurement;
}

// MARK: - Judging and reporting

LookVerdict verdict(const std::vector<LookMetrics>& metrics, LookStrength strength) {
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

const Image& chartImage() {
    static const Image chart = [] {
        constexpr int side = 40, width = 240, height = 80;
        const std::array<std::array<double, 3>, 12> colours{{
            {0.04, 0.04, 0.04}, {0.2, 0.2, 0.2}, {0.38, 0.38, 0.38}, {0.55, 0.55, 0.55}, {0.75, 0.75, 0.75},
            {0.96, 0.96, 0.96}, {0.45, 0.32, 0.26}, {0.78, 0.6, 0.51}, {0.38, 0.5, 0.68}, {0.34, 0.43, 0.22},
            {0.72, 0.18, 0.17}, {0.92, 0.79, 0.18},
        }};
        Bytes pixels(std::size_t(width * height * 4));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto& colour = colours[std::size_t((y / side) * 6 + x / side)];
                std::uint8_t* p = pixels.data() + (y * width + x) * 4;
                for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::lround(colour[std::size_t(c)] * 255));
                p[3] = 255;
            }
        return Image::fromPixels(pixels, {width, height});
    }();
    return chart;
}

} // namespace pluff
