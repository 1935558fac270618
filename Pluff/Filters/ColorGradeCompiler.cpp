/*
 * Turns colour grade parameters into a lookup cube and keeps recent cubes in a cache shared by the
 * whole process. cube() searches the cache by key and calls compile() on a miss, which samples
 * Grade::map over the cube. A Grade prepares the curve, bands and tints once, so that map only
 * applies them, in a fixed order: curve, hue bands, shadow and highlight tints, saturation,
 * highlight desaturation. The cache sits behind one mutex, which is not held during compilation.
 */
#include "Pluff/Filters/ColorGradeCompiler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace pluff::ColorGradeCompiler {

using Point = ColorGradeParameters::Point;
using Band = ColorGradeParameters::Band;

namespace {

// The weights add up to 1, so a grey's luma is its own value and aroundLuma leaves greys
// unchanged.
constexpr RGB lumaWeights{0.2126, 0.7152, 0.0722};
// Curve points closer than this in x are merged, which keeps the slope divisions in ToneCurve away
// from zero-width segments.
constexpr double mergeDistance = 0.0001;
constexpr double tintStrength = 0.35;
// On a fully saturated colour, a band lightness of 1 multiplies the value by 1.8 and −1 by 0.2.
constexpr double bandLightnessScale = 0.8;

// Into 0 ≤ h < 360 (NaN stays NaN).
double wrappedHue(double hue) {
    double r = std::fmod(hue, 360.0);
    if (r < 0) r += 360.0;
    // Adding 360 to a tiny negative remainder can round to exactly 360, which must become 0 to
    // stay in range.
    return r < 360.0 ? r : 0.0;
}

// 0…1, with NaN sent to 0 (std::clamp would keep it).
double unit(double x) { return x > 0 ? std::min(x, 1.0) : 0.0; }

// L + (colour − L) × factor, component by component.
RGB aroundLuma(const RGB& colour, double factor) {
    // Luma is preserved for any factor, because the weighted offsets cancel. Factor 0 gives grey;
    // a factor above 1 can push components outside 0…1.
    const double l = luma(colour);
    return {l + (colour[0] - l) * factor, l + (colour[1] - l) * factor, l + (colour[2] - l) * factor};
}

} // namespace

double luma(const RGB& c) { return lumaWeights[0] * c[0] + lumaWeights[1] * c[1] + lumaWeights[2] * c[2]; }

// (0.2, 0.4, 0.8) has blue as its maximum and a spread of 0.6, so sixths is −0.2 / 0.6 + 4 ≈
// 3.667, giving hue 220, saturation 0.75 and value 0.8.
HSV hsvComponents(double red, double green, double blue) {
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    const double delta = max - min;
    // Greys, black and colours with no positive component get hue 0 and saturation 0, which also
    // avoids dividing by zero below.
    if (max <= 0 || delta <= 0) return {0, 0, max};
    double sixths;
    if (max == red) sixths = (green - blue) / delta;
    else if (max == green) sixths = (blue - red) / delta + 2;
    else sixths = (red - green) / delta + 4;
    double hue = sixths * 60;
    // Only the red case can go negative, when blue exceeds green: (1, 0, 0.5) gives −30, stored as
    // 330.
    if (hue < 0) hue += 360;
    return {hue, delta / max, max};
}

// Inverse of hsvComponents; both callers here wrap the hue first. For hue 220, saturation 0.75 and
// value 0.8, c is 0.6, x is 0.2, m is 0.2 and the sector is 3, which gives back (0.2, 0.4, 0.8).
RGB rgbComponents(double hue, double saturation, double value) {
    const double c = value * saturation;
    const double a = hue / 60;
    const double x = c * (1 - std::abs(a - 2 * std::trunc(a / 2) - 1));
    const double m = value - c;
    // The sector stays a double until it is known to lie in 0…5: converting a huge or NaN hue
    // to an integer would be undefined.
    double sector = std::fmod(std::trunc(a), 6.0);
    if (sector < 0) sector += 6;
    RGB rgb;
    switch (sector >= 0 && sector < 6 ? int(sector) : 0) {
    case 0: rgb = {c, x, 0}; break;
    case 1: rgb = {x, c, 0}; break;
    case 2: rgb = {0, c, x}; break;
    case 3: rgb = {0, x, c}; break;
    case 4: rgb = {x, 0, c}; break;
    default: rgb = {c, 0, x}; break;
    }
    return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

// Subtracting the luma leaves an offset that shifts colour without changing luma. Red at amount 1
// gives about (0.276, −0.074, −0.074).
RGB tint(double hue, double amount) {
    const RGB c = rgbComponents(wrappedHue(hue), 1, 1);
    const double l = luma(c);
    return {(c[0] - l) * amount * tintStrength, (c[1] - l) * amount * tintStrength,
            (c[2] - l) * amount * tintStrength};
}

// Tone curve ---------------------------------------------------------------------------------------

ToneCurve::ToneCurve(const std::vector<Point>& points) {
    std::vector<Point> kept;
    for (const Point& p : ColorGradeParameters::normalizedCurve(points)) {
        // A merged point keeps the earlier x but takes the later y. What remains is strictly
        // increasing in x, and at least two points must remain, since the code below reads d[0]
        // and d[n − 2].
        if (!kept.empty() && p.x - kept.back().x < mergeDistance) kept.back().y = p.y;
        else kept.push_back(p);
    }
    const std::size_t n = kept.size();
    for (const Point& p : kept) {
        xs_.push_back(p.x);
        ys_.push_back(p.y);
    }
    std::vector<double> d(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) d[k] = (ys_[k + 1] - ys_[k]) / (xs_[k + 1] - xs_[k]);
    std::vector<double> m(n);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    // Where the neighbouring segments change direction or one is flat, the tangent is 0, so the
    // curve does not overshoot at a peak or dip. Elsewhere it is the mean of the two slopes.
    for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // A flat segment needs zero tangents at both ends to stay flat, and skipping it avoids
        // dividing by zero.
        if (d[k] == 0) {
            m[k] = 0;
            m[k + 1] = 0;
            continue;
        }
        const double alpha = m[k] / d[k];
        const double beta = m[k + 1] / d[k];
        const double sum = alpha * alpha + beta * beta;
        // Limiting the tangent ratios to a circle of radius 3 keeps each segment monotone. Ratios
        // 4 and 3 give sum 25 and tau 0.6, so they shrink to 2.4 and 1.8. A knot shared by two
        // segments may be reduced twice, but never enlarged.
        if (sum > 9) {
            const double tau = 3 / std::sqrt(sum);
            m[k] = tau * alpha * d[k];
            m[k + 1] = tau * beta * d[k];
        }
    }
    slopes_ = std::move(m);
}

double ToneCurve::value(double x) const {
    x = std::clamp(x, 0.0, 1.0);
    const std::size_t n = xs_.size();
    // The last segment is the default, so the loop tests only the earlier ones. An x exactly on an
    // inner knot uses the segment to its left.
    std::size_t i = n - 2;
    for (std::size_t k = 0; k + 2 < n; ++k)
        if (x <= xs_[k + 1]) {
            i = k;
            break;
        }
    const double h = xs_[i + 1] - xs_[i];
    const double t = (x - xs_[i]) / h;
    const double t2 = t * t, t3 = t2 * t;
    // Cubic Hermite form: t = 0 gives the left y and t = 1 the right y. Slopes are per unit of x,
    // so they are multiplied by the segment width h.
    return ys_[i] * (2 * t3 - 3 * t2 + 1) + h * slopes_[i] * (t3 - 2 * t2 + t) + ys_[i + 1] * (3 * t2 - 2 * t3) +
           h * slopes_[i + 1] * (t3 - t2);
}

// Grade --------------------------------------------------------------------------------------------

Grade::Grade(const ColorGradeParameters& parameters) : parameters_(parameters) {
    // The curve and the bands stay empty when they would do nothing, and map skips the empty ones.
    if (!parameters.hasDiagonalCurve()) curve_.emplace(parameters.curve);
    if (!parameters.bands.isNeutral()) {
        bands_.emplace();
        for (std::size_t i = 0; i < ColorGradeParameters::allBands.size(); ++i)
            (*bands_)[i] = parameters.bands[ColorGradeParameters::allBands[i]];
    }
    // The tints do not depend on the pixel, so they are computed once here instead of for each
    // sample.
    shadowTint_ = tint(parameters.shadows.hue, parameters.shadows.amount);
    highlightTint_ = tint(parameters.highlights.hue, parameters.highlights.amount);
}

RGB Grade::mapBands(const RGB& colour) const {
    const HSV hsv = hsvComponents(colour[0], colour[1], colour[2]);
    if (hsv.saturation <= 0) return colour; // greys and black: bands never touch neutral colours
    const auto& bands = ColorGradeParameters::allBands;
    // The band with the largest centre not above the hue, and the next one round the wheel.
    std::size_t current = 0;
    for (std::size_t i = 1; i < bands.size(); ++i)
        if (ColorGradeParameters::centerHue(bands[i]) <= hsv.hue) current = i;
    const std::size_t next = (current + 1) % bands.size();
    const double start = ColorGradeParameters::centerHue(bands[current]);
    // After the last band the blend runs to 360 and back into the first band.
    const double end = next == 0 ? 360.0 : ColorGradeParameters::centerHue(bands[next]);
    // A cosine fade gives weight 1 at the current centre, about 0.85 a quarter of the way, 0.5
    // midway and 0 at the next centre, so adjustments join without a step.
    const double f = 0.5 + 0.5 * std::cos(std::numbers::pi * (hsv.hue - start) / (end - start));
    const auto& a = (*bands_)[current];
    const auto& b = (*bands_)[next];
    const double dHue = f * a.hue + (1 - f) * b.hue;
    const double dSaturation = f * a.saturation + (1 - f) * b.saturation;
    const double dLightness = f * a.lightness + (1 - f) * b.lightness;
    const double hue = wrappedHue(hsv.hue + dHue);
    const double saturation = std::clamp((1 + dSaturation) * hsv.saturation, 0.0, 1.0);
    // Lightness is weighted by the saturation before adjustment, so it fades out towards grey: at
    // saturation 0.5, a lightness of 1 multiplies the value by 1.4.
    const double value = hsv.value * (1 + dLightness * bandLightnessScale * hsv.saturation);
    return rgbComponents(hue, saturation, value);
}

// Each step reads the colour left by the one before, so reordering them changes the look. Results
// between steps may leave 0…1; the final unit calls bring them back.
RGB Grade::map(const RGB& input) const {
    const ColorGradeParameters& p = parameters_;
    RGB colour = input;
    if (curve_) {
        for (double& c : colour) c = curve_->value(c);
    }
    if (bands_) colour = mapBands(colour);
    if (p.shadows.amount > 0 || p.highlights.amount > 0) {
        // Balance moves the crossover between the two tints: luma 0.5 with balance 0.5 gives w =
        // 0.75 and a highlight share s of about 0.84.
        const double w = std::clamp(luma(colour) + 0.5 * p.balance, 0.0, 1.0);
        const double s = w * w * (3 - 2 * w);
        for (std::size_t i = 0; i < 3; ++i) colour[i] += (1 - s) * shadowTint_[i] + s * highlightTint_[i];
    }
    if (p.saturation != 1) colour = aroundLuma(colour, p.saturation);
    if (p.highlightDesaturation > 0) {
        // Desaturation starts above luma 0.5 and is full at 1. At luma 0.75, h and its smoothed
        // weight are both 0.5, so a setting of 1 halves the distance from grey.
        const double h = std::clamp(2 * (luma(colour) - 0.5), 0.0, 1.0);
        colour = aroundLuma(colour, 1 - p.highlightDesaturation * h * h * (3 - 2 * h));
    }
    return {unit(colour[0]), unit(colour[1]), unit(colour[2])};
}

// Compiling and the cache --------------------------------------------------------------------------

ColorCube compile(const ColorGradeParameters& parameters) {
    if (parameters.isIdentity()) return ColorCube::identity(cubeSize);
    const Grade grade(parameters);
    return ColorCube::sampled(cubeSize, [&](float r, float g, float b) {
        const RGB out = grade.map({r, g, b});
        return std::array<float, 3>{float(out[0]), float(out[1]), float(out[2])};
    });
}

namespace {

// A grade as the cache compares it: every number's bits, with −0 read as 0 and every NaN as one
// NaN. It equals the parameters' own equality except that NaN matches NaN, so a grade holding
// one is found again and evicted like any other instead of piling up.
struct CacheKey {
    std::vector<std::uint64_t> bits;
    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    std::size_t operator()(const CacheKey& key) const noexcept {
        // Starting from the length and mixing in the running hash makes the result depend on the
        // order of the numbers as well as their values.
        std::size_t h = key.bits.size();
        for (std::uint64_t b : key.bits) h ^= std::hash<std::uint64_t>{}(b) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

// Every parameter that affects the compiled cube must be added here, or two different grades would
// share one cube.
CacheKey cacheKey(const ColorGradeParameters& p) {
    CacheKey key;
    auto add = [&](double v) {
        if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
        else if (v == 0) v = 0;
        key.bits.push_back(std::bit_cast<std::uint64_t>(v));
    };
    // The curve is the only part of varying length, so its point count leads the key.
    key.bits.push_back(p.curve.size());
    for (const Point& point : p.curve) add(point.x), add(point.y);
    for (Band band : ColorGradeParameters::allBands) {
        const auto& a = p.bands[band];
        add(a.hue), add(a.saturation), add(a.lightness);
    }
    add(p.shadows.hue), add(p.shadows.amount), add(p.highlights.hue), add(p.highlights.amount);
    add(p.balance), add(p.saturation), add(p.highlightDesaturation);
    return key;
}

// The map and the queue hold the same keys and must change together under the lock.
struct Cache {
    std::mutex lock;
    std::unordered_map<CacheKey, ColorCube, CacheKeyHash> cubes;
    std::deque<CacheKey> order; // insertion order, each key once
};

// The static is built on first use, which C++ makes safe across threads.
Cache& cache() {
    static Cache shared;
    return shared;
}

} // namespace

// Compilation runs between two short locks, so a slow grade does not block other lookups. Two
// threads may therefore compile the same grade at once, and the second check keeps the key from
// being queued twice.
ColorCube cube(const ColorGradeParameters& parameters) {
    Cache& c = cache();
    CacheKey key = cacheKey(parameters);
    {
        std::lock_guard guard(c.lock);
        // A hit does not move the key in the queue, so eviction follows insertion order, not last
        // use.
        if (auto it = c.cubes.find(key); it != c.cubes.end()) return it->second;
    }
    ColorCube compiled = compile(parameters);
    std::lock_guard guard(c.lock);
    if (c.cubes.contains(key)) return compiled; // another thread stored it meanwhile; keep theirs
    // The map copies the key before the queue takes it by move; swapping these lines would store
    // an emptied key.
    c.cubes.emplace(key, compiled);
    c.order.push_back(std::move(key));
    // Each call adds at most one entry, so removing one is enough. The erase needs the front key,
    // so it comes before the pop.
    if (c.order.size() > cacheLimit) {
        c.cubes.erase(c.order.front());
        c.order.pop_front();
    }
    return compiled;
}

} // namespace pluff::ColorGradeCompiler
