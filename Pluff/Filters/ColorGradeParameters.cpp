/*
 * Holds the working parts of a colour grade: putting stored numbers into range, telling whether
 * the grade does anything, fading it towards neutral and moving it to and from JSON. Reading keeps
 * raw values, so range repair happens only in clamped() and normalizedCurve(); these, like
 * scaled(), return a new value and leave their source alone. The default-constructed grade is the
 * common reference, supplying fallbacks for repair and the starting values for reading. Bands are
 * visited through allBands, and rawValue() gives the same key to the writer and the reader.
 */
#include "Pluff/Filters/ColorGradeParameters.h"

#include <algorithm>
#include <cmath>

namespace pluff {

using Band = ColorGradeParameters::Band;

double ColorGradeParameters::centerHue(Band band) {
    switch (band) {
    case Band::red: return 0;
    case Band::orange: return 30;
    case Band::yellow: return 60;
    case Band::green: return 120;
    case Band::aqua: return 180;
    case Band::blue: return 240;
    case Band::purple: return 270;
    case Band::magenta: return 300;
    }
    return 0;
}

const char* ColorGradeParameters::rawValue(Band band) {
    switch (band) {
    case Band::red: return "red";
    case Band::orange: return "orange";
    case Band::yellow: return "yellow";
    case Band::green: return "green";
    case Band::aqua: return "aqua";
    case Band::blue: return "blue";
    case Band::purple: return "purple";
    case Band::magenta: return "magenta";
    }
    return "red";
}

ColorGradeParameters::HueAdjustment& ColorGradeParameters::Bands::operator[](Band band) {
    switch (band) {
    case Band::red: return red;
    case Band::orange: return orange;
    case Band::yellow: return yellow;
    case Band::green: return green;
    case Band::aqua: return aqua;
    case Band::blue: return blue;
    case Band::purple: return purple;
    case Band::magenta: return magenta;
    }
    return red;
}

const ColorGradeParameters::HueAdjustment& ColorGradeParameters::Bands::operator[](Band band) const {
    // The other overload only picks a member and writes nothing, so the cast changes no data, and
    // the result is const again for the caller.
    return const_cast<Bands&>(*this)[band];
}

bool ColorGradeParameters::Bands::isNeutral() const { return *this == Bands{}; }

const ColorGradeParameters& ColorGradeParameters::neutral() {
    // Built once on the first call, even with several threads arriving together, and alive until
    // the program ends, so callers may keep the reference.
    static const ColorGradeParameters value;
    return value;
}

namespace {

double clampOr(double value, double low, double high, double fallback) {
    // Infinities take the fallback instead of the nearer limit: an infinite saturation becomes 1,
    // not 2. NaN must be caught first because std::clamp would hand it back.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// Into 0 ≤ h < 360: the remainder by 360, plus 360 when negative.
double wrappedHue(double hue, double fallback) {
    if (!std::isfinite(hue)) return fallback;
    // fmod keeps the sign of its first argument: 725 gives 5, but −30 gives −30 and needs the
    // added turn to become 330.
    double r = std::fmod(hue, 360.0);
    if (r < 0) r += 360.0;
    return r < 360.0 ? r : 0.0; // a tiny negative remainder plus 360 rounds to 360
}

constexpr double identityTolerance = 1e-9;

} // namespace

ColorGradeParameters ColorGradeParameters::clamped() const {
    const ColorGradeParameters& n = neutral();
    ColorGradeParameters c = *this;
    c.curve = normalizedCurve(curve);
    for (Band band : allBands) {
        HueAdjustment& a = c.bands[band];
        a.hue = clampOr(a.hue, -60, 60, 0);
        a.saturation = clampOr(a.saturation, -1, 1, 0);
        a.lightness = clampOr(a.lightness, -1, 1, 0);
    }
    // A lost tone hue falls back to the neutral grade's own, 210 for shadows and 40 for
    // highlights, not to 0, which is red.
    c.shadows.hue = wrappedHue(shadows.hue, n.shadows.hue);
    c.highlights.hue = wrappedHue(highlights.hue, n.highlights.hue);
    c.shadows.amount = clampOr(shadows.amount, 0, 1, 0);
    c.highlights.amount = clampOr(highlights.amount, 0, 1, 0);
    c.balance = clampOr(balance, -1, 1, 0);
    c.saturation = clampOr(saturation, 0, 2, 1);
    c.highlightDesaturation = clampOr(highlightDesaturation, 0, 1, 0);
    return c;
}

std::vector<ColorGradeParameters::Point> ColorGradeParameters::normalizedCurve(std::vector<Point> points) {
    // Must come before the sort: a NaN x would break the ordering std::stable_sort relies on.
    std::erase_if(points, [](const Point& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
    for (Point& p : points) {
        p.x = std::clamp(p.x, 0.0, 1.0);
        p.y = std::clamp(p.y, 0.0, 1.0);
    }
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    if (points.size() < 2) return neutral().curve;
    if (points.size() > 8) {
        // Copied first, since resize destroys the old last element. Ten points keep indices 0 to 6
        // and 9.
        Point last = points.back();
        points.resize(7);
        points.push_back(last);
    }
    // Only x moves: (0.2, 0.1) and (0.7, 0.9) become (0, 0.1) and (1, 0.9). The order survives
    // because every x is already within 0…1.
    points.front().x = 0;
    points.back().x = 1;
    return points;
}

bool ColorGradeParameters::hasDiagonalCurve() const {
    return std::all_of(curve.begin(), curve.end(),
                       [](const Point& p) { return std::abs(p.y - p.x) < identityTolerance; });
}

bool ColorGradeParameters::isIdentity() const {
    // Exact tests suffice after scaled(0): finite band values and amounts become 0 and saturation
    // becomes exactly 1.
    return hasDiagonalCurve() && bands.isNeutral() && shadows.amount == 0 && highlights.amount == 0 && saturation == 1 &&
           highlightDesaturation == 0;
}

ColorGradeParameters ColorGradeParameters::scaled(double t) const {
    // Besides saving work, this keeps y bit for bit; p.x + (p.y − p.x) can round to a neighbouring
    // number.
    if (t == 1) return *this;
    ColorGradeParameters s = *this;
    for (Point& p : s.curve) p.y = p.x + (p.y - p.x) * t;
    for (Band band : allBands) {
        HueAdjustment& a = s.bands[band];
        a.hue *= t;
        a.saturation *= t;
        a.lightness *= t;
    }
    s.shadows.amount *= t;
    s.highlights.amount *= t;
    // Scales the distance from 1: 1.6 at t = 0.5 gives 1.3. Balance and the tone hues stay, as
    // they have no effect once the amounts reach 0.
    s.saturation = (saturation - 1) * t + 1;
    s.highlightDesaturation *= t;
    return s;
}

// JSON ---------------------------------------------------------------------------------------------

namespace {

Json pointJson(const ColorGradeParameters::Point& p) {
    Json j = Json::object();
    j["x"] = finite(p.x, "x");
    j["y"] = finite(p.y, "y");
    return j;
}

Json toneJson(const ColorGradeParameters::Tone& t) {
    Json j = Json::object();
    j["hue"] = finite(t.hue, "hue");
    j["amount"] = finite(t.amount, "amount");
    return j;
}

Json adjustmentJson(const ColorGradeParameters::HueAdjustment& a) {
    Json j = Json::object();
    j["hue"] = finite(a.hue, "hue");
    j["saturation"] = finite(a.saturation, "saturation");
    j["lightness"] = finite(a.lightness, "lightness");
    return j;
}

bool present(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && !it->is_null();
}

ColorGradeParameters::Tone readTone(const Json& j, const char* key) {
    const Json& object = j.at(key);
    requireObject(object, key);
    // Both keys are required, unlike a band's: a tone with only a hue is an error, not a hue with
    // amount 0.
    return {readRequired<double>(object, "hue"), readRequired<double>(object, "amount")};
}

} // namespace

void to_json(Json& j, const ColorGradeParameters& p) {
    j = Json::object();
    Json curve = Json::array();
    for (const auto& point : p.curve) curve.push_back(pointJson(point));
    j["curve"] = std::move(curve);
    Json bands = Json::object();
    for (Band band : ColorGradeParameters::allBands)
        bands[ColorGradeParameters::rawValue(band)] = adjustmentJson(p.bands[band]);
    j["bands"] = std::move(bands);
    j["shadows"] = toneJson(p.shadows);
    j["highlights"] = toneJson(p.highlights);
    j["balance"] = finite(p.balance, "balance");
    j["saturation"] = finite(p.saturation, "saturation");
    j["highlightDesaturation"] = finite(p.highlightDesaturation, "highlightDesaturation");
}

void from_json(const Json& j, ColorGradeParameters& p) {
    requireObject(j, "ColorGradeParameters");
    // Filled separately and moved into p at the end, so a throw halfway leaves the caller's grade
    // as it was.
    ColorGradeParameters r;
    if (present(j, "curve")) {
        const Json& curve = j.at("curve");
        if (!curve.is_array()) throwDecoding("curve", "expected an array");
        // The default curve already has five points, and the read ones would otherwise be appended
        // to them. An empty array therefore stays an empty curve.
        r.curve.clear();
        for (const Json& point : curve) {
            requireObject(point, "curve");
            r.curve.push_back({readRequired<double>(point, "x"), readRequired<double>(point, "y")});
        }
    }
    if (present(j, "bands")) {
        const Json& bands = j.at("bands");
        requireObject(bands, "bands");
        for (Band band : ColorGradeParameters::allBands) {
            const char* key = ColorGradeParameters::rawValue(band);
            if (!present(bands, key)) continue;
            const Json& object = bands.at(key);
            requireObject(object, key);
            auto& a = r.bands[band];
            readUnlessNull(object, "hue", a.hue);
            readUnlessNull(object, "saturation", a.saturation);
            readUnlessNull(object, "lightness", a.lightness);
        }
    }
    if (present(j, "shadows")) r.shadows = readTone(j, "shadows");
    if (present(j, "highlights")) r.highlights = readTone(j, "highlights");
    readUnlessNull(j, "balance", r.balance);
    readUnlessNull(j, "saturation", r.saturation);
    readUnlessNull(j, "highlightDesaturation", r.highlightDesaturation);
    p = std::move(r);
}

} // namespace pluff
