#pragma once
// The colour-grade compiler: what a grade does to one colour (`Grade::map`), the monotone tone
// curve, and the sampling of a grade into a 33-point colour cube with a process-wide cache.
//
// - Colours are triples of gamma-encoded sRGB components, nominally 0…1, in double precision.
//   Luma is 0.2126 R + 0.7152 G + 0.0722 B (the BT.709 weights on the encoded components).
// - Values read from files are used as stored, however large; `map` still returns every
//   component in 0…1 (NaN becomes 0), and hues outside 0…360 are wrapped before use.
// - Threads: everything may run on any thread. `cube` takes a lock only around the cache's
//   containers and never while compiling, so renders of different grades compile in parallel.

#include "Pluff/Filters/ColorCube.h"
#include "Pluff/Filters/ColorGradeParameters.h"

#include <array>
#include <optional>
#include <vector>

namespace pluff::ColorGradeCompiler {

using RGB = std::array<double, 3>;

struct HSV {
    double hue = 0; // degrees, 0…360 (0 for greys)
    double saturation = 0;
    double value = 0;
};

inline constexpr std::int64_t cubeSize = 33;
inline constexpr std::size_t cacheLimit = 12;

// (max − min) / max as saturation and max as value; greys and black have hue and saturation 0.
HSV hsvComponents(double red, double green, double blue);
// The inverse; hues of 360 and above come out reduced by whole turns.
RGB rgbComponents(double hue, double saturation, double value);

double luma(const RGB& colour);

// The tint a tone adds at full weight: the fully saturated colour of the hue minus its luma, times
// amount × 0.35, so a tint shifts colour without changing luma.
RGB tint(double hue, double amount);

// The Fritsch–Carlson monotone cubic through the normalised curve points, with points closer than
// 0.0001 in x merged. `xs` rises strictly from 0; inputs are clamped to 0…1 and outputs are not.
class ToneCurve {
public:
    explicit ToneCurve(const std::vector<ColorGradeParameters::Point>& points);
    double value(double x) const;

    const std::vector<double>& xs() const { return xs_; }
    const std::vector<double>& ys() const { return ys_; }
    const std::vector<double>& slopes() const { return slopes_; }

private:
    std::vector<double> xs_, ys_, slopes_;
};

// A grade prepared for evaluation: the curve (absent when every stored point is on the diagonal),
// the bands (absent when neutral) and the two tints.
class Grade {
public:
    explicit Grade(const ColorGradeParameters& parameters);

    // In order: tone curve, hue bands, split toning, saturation, highlight desaturation; then
    // every component clamped to 0…1.
    RGB map(const RGB& colour) const;

    const ColorGradeParameters& parameters() const { return parameters_; }
    const std::optional<ToneCurve>& curve() const { return curve_; }
    const std::optional<std::array<ColorGradeParameters::HueAdjustment, 8>>& bands() const { return bands_; }
    const RGB& shadowTint() const { return shadowTint_; }
    const RGB& highlightTint() const { return highlightTint_; }

private:
    RGB mapBands(const RGB& colour) const;

    ColorGradeParameters parameters_;
    std::optional<ToneCurve> curve_;
    std::optional<std::array<ColorGradeParameters::HueAdjustment, 8>> bands_;
    RGB shadowTint_{};
    RGB highlightTint_{};
};

// The grade sampled into a new 33-point cube (the identity cube for an identity grade). No cache.
ColorCube compile(const ColorGradeParameters& parameters);

// The cube for a grade from the process-wide cache, compiled and stored on a miss. The cache
// keeps the last 12 grades inserted, first in first out (a hit does not refresh a grade).
ColorCube cube(const ColorGradeParameters& parameters);

} // namespace pluff::ColorGradeCompiler
