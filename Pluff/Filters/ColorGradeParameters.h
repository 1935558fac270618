#pragma once
// A colour grade as one plain value: a tone curve applied to red, green and blue alike, eight
// hue bands, split toning of shadows and highlights with a balance, a global saturation factor
// and a fade of the brightest colours. It is the whole state of the colour-grade filter and the
// key of the compiled-cube cache (ColorGradeCompiler.h).
//
// - Colours a grade works on are gamma-encoded sRGB components in 0…1; hues are degrees on the
//   colour wheel (0 red, 120 green, 240 blue).
// - Default construction gives the neutral grade (`neutral()`), which changes no colour.
// - JSON: one object {"curve", "bands", "shadows", "highlights", "balance", "saturation",
//   "highlightDesaturation"}, always written whole (every band, every band field). Reading takes
//   missing or null keys as neutral, a missing or null band or band field as 0, ignores unknown
//   keys, and throws pluff::Error("decodingFailed") for a value of the wrong type or a point or
//   tone lacking one of its two keys. Reading stores what it reads: nothing is clamped or
//   normalised. A number that is not finite makes writing fail.
// - Plain values; every function may run on any thread.

#include "PluffCore/Base/Json.h"

#include <array>
#include <vector>

namespace pluff {

struct ColorGradeParameters {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    // A tint: `hue` in degrees, `amount` its strength (0…1 after clamping).
    struct Tone {
        double hue = 0;
        double amount = 0;
        bool operator==(const Tone&) const = default;
    };

    // The change of colours within one hue band: `hue` a shift in degrees (−60…60), `saturation`
    // a relative change (−1 removes it, +1 doubles it), `lightness` a relative change of the HSV
    // value weighted by the colour's saturation (−1…1).
    struct HueAdjustment {
        double hue = 0;
        double saturation = 0;
        double lightness = 0;
        bool operator==(const HueAdjustment&) const = default;
    };

    // The eight bands in the order every loop visits them. Their centres are not evenly spaced:
    // 30 degrees apart from red to yellow and from blue to magenta, 60 elsewhere.
    enum class Band { red, orange, yellow, green, aqua, blue, purple, magenta };
    static constexpr std::array<Band, 8> allBands{Band::red,  Band::orange, Band::yellow, Band::green,
                                                  Band::aqua, Band::blue,   Band::purple, Band::magenta};
    static double centerHue(Band band);
    // The case name, which is also the band's JSON key: "red", "orange", …
    static const char* rawValue(Band band);

    struct Bands {
        HueAdjustment red, orange, yellow, green, aqua, blue, purple, magenta;
        HueAdjustment& operator[](Band band);
        const HueAdjustment& operator[](Band band) const;
        // All 24 numbers exactly 0.
        bool isNeutral() const;
        bool operator==(const Bands&) const = default;
    };

    std::vector<Point> curve{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};
    Bands bands;
    Tone shadows{210, 0};
    Tone highlights{40, 0};
    double balance = 0;             // −1…1; positive gives more of the range to the highlight tint
    double saturation = 1;          // 0…2, around each colour's luma
    double highlightDesaturation = 0; // 0…1

    static const ColorGradeParameters& neutral();

    // A copy with every value in its range and every non-finite value replaced by its neutral one;
    // tone hues wrap into 0 ≤ h < 360 and the curve is normalised.
    ColorGradeParameters clamped() const;

    // The curve the compiler builds from: non-finite points dropped, the rest clamped to the unit
    // square and sorted by x (stable); fewer than 2 give the neutral curve, more than 8 keep the
    // first 7 and the last; the first x becomes 0 and the last 1. Points may still share an x.
    static std::vector<Point> normalizedCurve(std::vector<Point> points);

    // True when the grade changes no colour and need not be compiled: every stored curve point
    // within 1e-9 of the diagonal (an empty curve passes), neutral bands, both tone amounts 0,
    // saturation exactly 1, no highlight desaturation. Balance and tone hues play no part.
    bool isIdentity() const;
    // Whether every stored curve point lies within 1e-9 of the diagonal (the curve part of the
    // identity test; an empty curve passes).
    bool hasDiagonalCurve() const;

    // The grade moved towards neutral by the intensity t: curve points towards the diagonal, band
    // values, tone amounts and the highlight fade multiplied by t, saturation towards 1. Nothing is
    // clamped, so t > 1 exaggerates and t < 0 inverts; t = 1 returns the grade unchanged.
    ColorGradeParameters scaled(double t) const;

    bool operator==(const ColorGradeParameters&) const = default;
};

void to_json(Json& j, const ColorGradeParameters& p);
void from_json(const Json& j, ColorGradeParameters& p);

} // namespace pluff
