#pragma once
// Look metrics: how far an effect moves a photo, measured in CIE L*a*b* on a before and an after
// render, judged against a strength target and reported as text for the AI service.
//
// - Pixels are 8-bit sRGB RGBA, four bytes a pixel in the order red, green, blue, alpha, rows
//   packed (`rgba8Pixels`). L*a*b* is CIE 1976 with the D65 white as libvips converts sRGB (its
//   neutral greys lie within 0.03 of a* = b* = 0); a pair is converted by libvips too, with
//   ΔE*ab per pixel its dE76, so a single colour and a whole render convert alike. One pass over
//   the converted values sums what the metrics need, skipping pixels transparent on both sides.
// - Numbers in texts are written as C's "%.Nf" would in the C locale, whatever the user's locale.
// - Everything is pure and runs on any thread; `measure` renders (the look assistant calls it off
//   the main thread with a snapshot of the effect taken on the main thread).

#include "Pluff/LookAssistant/LookAssistantPhoto.h"

#include "PluffCore/Pixels/PixelBuffer.h"
#include "PluffCore/Image/Image.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pluff {

struct EffectSnapshot;

// The four strength targets, in the order pickers and stored settings use. Text values are the
// case names.
enum class LookStrength { subtle, balanced, bold, extreme };
inline constexpr std::array<LookStrength, 4> allLookStrengths{LookStrength::subtle, LookStrength::balanced,
                                                              LookStrength::bold, LookStrength::extreme};
std::string_view rawValue(LookStrength strength);
// Exact match of a text value; none for any other text.
std::optional<LookStrength> lookStrength(std::string_view rawValue);
// "Subtle", "Balanced", "Bold", "Extreme".
std::string capitalisedName(LookStrength strength);
// "2–7", "6–12", "at least 11", "at least 20" (en dashes).
std::string meanDeltaETarget(LookStrength strength);
// "Strength: Bold. Target: mean ΔE at least 11 between before and after on the renders, and …."
std::string guidance(LookStrength strength);
// The mean ΔE bounds: below `lower` is too subtle, above `upper` (when there is one) too strong.
double lowerDeltaE(LookStrength strength);
std::optional<double> upperDeltaE(LookStrength strength);

// The judgement of a measurement; the raw values 0–3 are what the measured render reports.
enum class LookVerdict : unsigned char { pass = 0, tooSubtle = 1, tooStrong = 2, clipping = 3 };

// New clipping above these points fails a look whatever its strength.
inline constexpr double clippingLimitHighlights = 3;
inline constexpr double clippingLimitShadows = 4;

// (L*, a*, b*) of three 8-bit sRGB codes.
std::array<double, 3> labComponents(int red, int green, int blue);

// The image as packed 8-bit RGBA bytes (renderRGBA8 of the encoders); empty when it has no
// drawable extent or cannot be rendered.
Bytes rgba8Pixels(const Image& image);

struct LookMetrics {
    double deltaE = 0;                  // mean ΔE*ab per counted pixel
    double contrast = 1;                // σ(L*) after / σ(L*) before
    double saturation = 1;              // Σ chroma after / Σ chroma before
    double hueShift = 0;                // chroma-weighted mean signed hue change, degrees
    double lightness = 0;               // mean L* after − before
    double highlightsClipped = 0;       // percent of pixels whose brightest channel after is ≥ 254
    double highlightsClippedBefore = 0;
    double shadowsCrushed = 0;          // percent whose brightest channel after is ≤ 2
    double shadowsCrushedBefore = 0;

    // One pass over the two buffers up to the shorter one (whole pixels); a pixel transparent in
    // both is skipped. No counted pixel gives the default value above.
    static LookMetrics between(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

    double newlyClipped() const { return highlightsClipped - highlightsClippedBefore; }
    double newlyCrushed() const { return shadowsCrushed - shadowsCrushedBefore; }
    bool operator==(const LookMetrics&) const = default;
};

// One photo's name (its file name) and metrics, in the photos' order.
using LookMeasurement = std::vector<std::pair<std::string, LookMetrics>>;

// Each photo at most 192 pixels on its longer side (never enlarged), before and after the effect at
// intensity 1, measured.
LookMeasurement measure(const EffectSnapshot& effect, const std::vector<LookAssistantPhoto>& photos);

// An empty list passes; one photo with new clipping beyond the limits is `clipping`; otherwise the
// mean ΔE against the strength's bounds (a bound itself passes).
LookVerdict verdict(const std::vector<LookMetrics>& metrics, LookStrength strength);
LookVerdict verdict(const LookMeasurement& measurement, LookStrength strength);

// The measurement as text: the heading (with the strength's guidance when one is given), the column
// line, one row per photo and the verdict line, joined by line feeds. An empty list gives "".
std::string report(const LookMeasurement& measurement, std::optional<LookStrength> strength);
// One row: "1 beach.jpg | 8.4 | 1.12 | 1.30 | +4 | -2.5 | 0.8 (+0.6) | 1.2 (+0.0)".
std::string reportRow(int position, const std::string& name, const LookMetrics& metrics);

// The test chart, 240 × 80, made once: six grey steps on top (0.04 to 0.96), then dark skin, light
// skin, sky, foliage, red and yellow below, 40 × 40 each.
const Image& chartImage();

} // namespace pluff
