#pragma once
// Typed parameters of the effect filters and their JSON form.
//
// Every filter class keeps its parameters in one plain value (`GammaAdjustParams`, …); next to each
// parameter the class declares a `FilterParameter` describing it: its name (the property name, and
// the JSON key), default, identity, minimum and maximum, and its attribute type.
//
// - Identity: the value at which the parameter leaves the image as it is. Intensity scaling moves a
//   parameter linearly from its identity (t = 0) to the value as edited (t = 1), unclamped, so
//   intensities above 1 exaggerate the look (`towardIdentity`).
// - Minimum and maximum: the range an editor offers (minimum ≤ maximum, checked at compile time
//   for numbers). Values read from a file are kept as read, outside the range too; rendering bounds
//   only the values that drive its cost (see the render functions).
// - Colours: four components r, g, b, a in the filters' linear-light working space (the values the
//   filters compute with, not sRGB-encoded). A colour well converts for display.
// - Vectors: four numbers x, y, z, w.
//
// JSON (every class): an object whose keys are the property names. A missing key keeps the default;
// a present key of the wrong type throws pluff::Error("decodingFailed", …). Numbers must be JSON
// numbers (a Boolean is not read as 0 or 1); colours are {"r", "g", "b", "a"} (a missing component
// is 0, a missing alpha 1); vectors are [x, y, z, w] (one to four numbers, missing ones 0); points
// are [x, y]. A non-finite number cannot be written (pluff::Error("encodingFailed")).

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Values.h"

#include <limits>

namespace pluff {

// What a parameter's value means; editors and recipes read it, rendering does not.
enum class AttributeType {
    scalar,   // a plain number: a factor, an amount, a power, an opacity
    distance, // a length in pixels of the image being filtered (or on a 1000-pixel long edge when
              // the filter scales with the image)
    fraction, // a length as a fraction of the image's larger side
    position, // a point in the image, each coordinate a fraction of its side, origin top-left
    color,    // a colour (linear-light r, g, b, a)
    vector,   // four numbers x, y, z, w
    boolean,  // an on/off switch
    text,     // a name: a texture, a tag, a blur or compositing filter
};

struct FilterVector {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 0;
    bool operator==(const FilterVector&) const = default;
};

template <class T>
struct FilterParameter {
    const char* name;
    T defaultValue;
    T identity;
    T minimum;
    T maximum;
    AttributeType type;
};

inline constexpr double unbounded = std::numeric_limits<double>::infinity();

// A number parameter whose range is checked when the class is compiled.
consteval FilterParameter<double> numberParameter(const char* name, double defaultValue, double identity,
                                                  double minimum, double maximum,
                                                  AttributeType type = AttributeType::scalar) {
    if (!(minimum <= maximum)) throw "a parameter's minimum must not lie above its maximum";
    return {name, defaultValue, identity, minimum, maximum, type};
}

// identity + (value − identity) × t, component by component: t = 0 gives the identity, t = 1 the
// value, anything else lies on the line through both (no clamping).
double towardIdentity(double identity, double value, double t);
Color towardIdentity(const Color& identity, const Color& value, double t);
FilterVector towardIdentity(const FilterVector& identity, const FilterVector& value, double t);
Point towardIdentity(const Point& identity, const Point& value, double t);

template <class T>
T towardIdentity(const FilterParameter<T>& parameter, const T& value, double t) {
    return towardIdentity(parameter.identity, value, t);
}

// `value` when finite, else `fallback` (rendering takes a non-finite value as the identity).
double finiteOr(double value, double fallback);

// JSON pieces of the parameter values (the conventions above).
Json colorJson(const Color& color);
Json vectorJson(const FilterVector& vector);
void readNumber(const Json& json, const char* key, double& out);
void readColor(const Json& json, const char* key, Color& out);
void readVector(const Json& json, const char* key, FilterVector& out);
void readPoint(const Json& json, const char* key, Point& out);

} // namespace pluff
