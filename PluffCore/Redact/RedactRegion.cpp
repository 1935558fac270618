/*
 * Moves redaction marks between image orientations, and reads and writes marks and detections as
 * JSON. Turning and straightening return changed copies that keep the id, style and shape, so a
 * mark stays the same mark while its geometry follows the picture. The object readers fill a fresh
 * local value and assign it to the output last, so a throw part-way leaves the caller's object as
 * it was.
 */
#include "PluffCore/Redact/RedactRegion.h"

#include "PluffCore/Base/EnumText.h"
#include "PluffCore/Rotate/RotateParams.h"
#include "PluffCore/Rotate/Straighten.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pluff {

namespace {

// "id" (a new identifier when missing) and "angle" (0 when missing) of a mark or detection.
void readIdAndAngle(const Json& j, Uuid& id, double& angle) {
    std::optional<Uuid> storedId;
    readOptional(j, "id", storedId);
    // Without a stored id the caller's value stays, which is the random one its default
    // construction gave it.
    if (storedId) id = *storedId;
    std::optional<double> storedAngle;
    readOptional(j, "angle", storedAngle);
    angle = storedAngle.value_or(0);
}

// Any failure (missing, null, unknown text, wrong type) leaves `out` absent.
template <class T>
void readLenientOptional(const Json& j, const char* key, std::optional<T>& out) noexcept {
    auto it = j.find(key);
    if (it == j.end()) return;
    try {
        // When get throws, the assignment never happens and `out` keeps what it held; it ends up
        // absent only because callers pass an empty optional.
        out = it->template get<T>();
    } catch (...) {
    }
}

} // namespace

RedactRegion RedactRegion::rotated(int degrees) const {
    RedactRegion r = *this;
    double x = rect.minX(), y = rect.minY(), w = rect.width(), h = rect.height();
    switch (RotateParams::normalized(degrees)) {
    // A clockwise quarter turn sends (x, y) to (1 - y, x), so the old bottom edge becomes the new
    // left edge and the sides swap: (0.1, 0.2, 0.3, 0.4) becomes (0.4, 0.1, 0.4, 0.3). The swap
    // carries the turn, so `angle` stays unchanged.
    case 90: r.rect = Rect(1 - (y + h), x, h, w); break;
    case 180: r.rect = Rect(1 - (x + w), 1 - (y + h), w, h); break;
    case 270: r.rect = Rect(y, 1 - (x + w), h, w); break;
    default: break;
    }
    return r;
}

RedactRegion RedactRegion::straightened(double fromDegrees, double toDegrees, const Size& imageSize) const {
    double f = RotateParams::normalizedStraighten(fromDegrees);
    double t = RotateParams::normalizedStraighten(toDegrees);
    if (f == t) return *this;
    Size from = Straighten::frameSize(imageSize, f);
    Size to = Straighten::frameSize(imageSize, t);
    // Written as !(> 0) so that a NaN side is caught too, before the divisions below.
    if (!(to.width > 0) || !(to.height > 0)) return *this;

    Point centre = Straighten::moved({rect.midX(), rect.midY()}, f, t, imageSize);
    // The sides are fractions of a frame whose size depends on the straightening angle, so they
    // are rescaled to keep their pixels: 0.2 of a 1000-pixel frame and 0.16 of a 1250-pixel frame
    // are both 200 pixels.
    double w = rect.width() * from.width / to.width;
    double h = rect.height() * from.height / to.height;

    RedactRegion r = *this;
    r.rect = Rect(centre.x - w / 2, centre.y - h / 2, w, h);
    r.angle = angle + (t - f) * std::numbers::pi / 180;
    return r;
}

std::string_view textValue(RedactDetection::Kind kind) {
    using Kind = RedactDetection::Kind;
    switch (kind) {
    case Kind::face: return "face";
    case Kind::code: return "code";
    case Kind::text: return "text";
    case Kind::email: return "email";
    case Kind::writtenCode: return "writtenCode";
    case Kind::name: return "name";
    }
    return "text";
}

bool hidesContent(const std::vector<ResolvedRedaction>& redactions) {
    return std::any_of(redactions.begin(), redactions.end(),
                       [](const ResolvedRedaction& r) { return r.appearance.style != RedactStyle::highlight; });
}

void to_json(Json& j, const RedactRegion& r) {
    j = Json::object();
    j["id"] = r.id;
    j["rect"] = r.rect;
    j["angle"] = finite(r.angle, "angle");
    if (r.style) j["style"] = *r.style;
    if (r.shape) j["shape"] = *r.shape;
}

void from_json(const Json& j, RedactRegion& out) {
    requireObject(j, "RedactRegion");
    RedactRegion r;
    readIdAndAngle(j, r.id, r.angle);
    r.rect = readRequired<Rect>(j, "rect");
    readLenientOptional(j, "style", r.style);
    readLenientOptional(j, "shape", r.shape);
    out = r;
}

void to_json(Json& j, RedactDetection::Kind kind) { j = std::string(textValue(kind)); }

void from_json(const Json& j, RedactDetection::Kind& kind) { kind = readEnumText(j, RedactDetection::allKinds, "kind"); }

void to_json(Json& j, const RedactDetection& d) {
    j = Json::object();
    j["id"] = d.id;
    j["kind"] = d.kind;
    j["rect"] = d.rect;
    j["angle"] = finite(d.angle, "angle");
}

void from_json(const Json& j, RedactDetection& out) {
    requireObject(j, "RedactDetection");
    RedactDetection d;
    readIdAndAngle(j, d.id, d.angle);
    d.kind = readRequired<RedactDetection::Kind>(j, "kind");
    d.rect = readRequired<Rect>(j, "rect");
    out = d;
}

void to_json(Json& j, const RedactAnalysis& a) {
    j = Json::object();
    j["detections"] = a.detections;
    j["aspect"] = finite(a.aspect, "aspect");
}

void from_json(const Json& j, RedactAnalysis& out) {
    requireObject(j, "RedactAnalysis");
    RedactAnalysis a;
    a.detections = readRequired<std::vector<RedactDetection>>(j, "detections");
    std::optional<double> aspect;
    readOptional(j, "aspect", aspect);
    a.aspect = aspect.value_or(1);
    out = a;
}

} // namespace pluff
