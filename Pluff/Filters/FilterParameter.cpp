/*
 * Moves parameter values along the line from their identity and converts them to and from JSON.
 * The colour, vector and point overloads apply the scalar formula to each component with the same
 * t. The readers look the key up first and return without touching the output when it is absent,
 * so the caller's default survives. They replace the output only once the whole value has been
 * read.
 */
#include "Pluff/Filters/FilterParameter.h"

#include <cmath>
#include <string>

namespace pluff {

// Past t = 1 the result overshoots: identity 1 and value 0.4 at t = 2 give 1 + (0.4 − 1) × 2 =
// −0.2, so code that needs a range must bound the result itself.
double towardIdentity(double identity, double value, double t) { return identity + (value - identity) * t; }

Color towardIdentity(const Color& identity, const Color& value, double t) {
    return {towardIdentity(identity.red, value.red, t), towardIdentity(identity.green, value.green, t),
            towardIdentity(identity.blue, value.blue, t), towardIdentity(identity.alpha, value.alpha, t)};
}

FilterVector towardIdentity(const FilterVector& identity, const FilterVector& value, double t) {
    return {towardIdentity(identity.x, value.x, t), towardIdentity(identity.y, value.y, t),
            towardIdentity(identity.z, value.z, t), towardIdentity(identity.w, value.w, t)};
}

Point towardIdentity(const Point& identity, const Point& value, double t) {
    return {towardIdentity(identity.x, value.x, t), towardIdentity(identity.y, value.y, t)};
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

Json colorJson(const Color& color) {
    Json j = Json::object();
    j["r"] = finite(color.red, "r");
    j["g"] = finite(color.green, "g");
    j["b"] = finite(color.blue, "b");
    j["a"] = finite(color.alpha, "a");
    return j;
}

Json vectorJson(const FilterVector& v) {
    return Json::array({finite(v.x, "x"), finite(v.y, "y"), finite(v.z, "z"), finite(v.w, "w")});
}

namespace {

double numberValue(const Json& value, std::string_view key) {
    if (!value.is_number()) throwDecoding(key, "expected a number");
    return value.get<double>();
}

} // namespace

void readNumber(const Json& json, const char* key, double& out) {
    auto it = json.find(key);
    if (it != json.end()) out = numberValue(*it, key);
}

void readColor(const Json& json, const char* key, Color& out) {
    auto it = json.find(key);
    if (it == json.end()) return;
    if (!it->is_object()) throwDecoding(key, "expected a colour {\"r\", \"g\", \"b\", \"a\"}");
    // Starting from opaque black rather than from `out` makes {"r": 0.5} read as (0.5, 0, 0, 1)
    // whatever the default was. A component of the wrong type is reported under its own name, such
    // as "g", not under `key`.
    Color color{0, 0, 0, 1};
    readNumber(*it, "r", color.red);
    readNumber(*it, "g", color.green);
    readNumber(*it, "b", color.blue);
    readNumber(*it, "a", color.alpha);
    out = color;
}

void readVector(const Json& json, const char* key, FilterVector& out) {
    auto it = json.find(key);
    if (it == json.end()) return;
    // The upper limit also protects `c`, which has four slots; [2, 5] becomes (2, 5, 0, 0).
    if (!it->is_array() || it->empty() || it->size() > 4) throwDecoding(key, "expected a vector [x, y, z, w]");
    double c[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < it->size(); ++i) c[i] = numberValue((*it)[i], key);
    out = {c[0], c[1], c[2], c[3]};
}

void readPoint(const Json& json, const char* key, Point& out) {
    auto it = json.find(key);
    if (it == json.end()) return;
    if (!it->is_array() || it->size() != 2) throwDecoding(key, "expected a point [x, y]");
    out = {numberValue((*it)[0], key), numberValue((*it)[1], key)};
}

} // namespace pluff
