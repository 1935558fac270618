#pragma once
// The values that carry redaction areas through the system: a mark to cover (`RedactRegion`), an
// area found by image analysis (`RedactDetection`, gathered in a `RedactAnalysis`), and a mark made
// ready to draw on the output (`ResolvedRedaction`).
// Rectangles are normalised (unit square, origin top-left, y down); angles are radians about the
// rectangle's centre, positive clockwise on screen.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Redact/RedactAppearance.h"
#include "PluffCore/Base/Uuid.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace pluff {

struct RedactRegion {
    Uuid id = Uuid::random();
    Rect rect;                         // before turning by `angle`
    double angle = 0;
    std::optional<RedactStyle> style;  // none: the settings' style
    std::optional<RedactShape> shape;  // none: the settings' shape

    bool operator==(const RedactRegion&) const = default;

    // The region after the image is turned clockwise by `degrees` (snapped to quarter turns).
    RedactRegion rotated(int degrees) const;
    // The region moved from the image straightened by `fromDegrees` to the same image straightened
    // by `toDegrees`; `imageSize` is the turned, unstraightened image in pixels. The mark keeps its
    // size in pixels and turns with the picture.
    RedactRegion straightened(double fromDegrees, double toDegrees, const Size& imageSize) const;
};

struct RedactDetection {
    enum class Kind { face, code, text, email, writtenCode, name };
    static constexpr std::array<Kind, 6> allKinds{Kind::face, Kind::code, Kind::text,
                                                  Kind::email, Kind::writtenCode, Kind::name};

    Uuid id = Uuid::random();
    Kind kind = Kind::text;
    Rect rect;
    double angle = 0;

    bool operator==(const RedactDetection&) const = default;
};

std::string_view textValue(RedactDetection::Kind kind);

struct RedactAnalysis {
    std::vector<RedactDetection> detections; // in the order they were found
    double aspect = 1;                       // analysed image's width ÷ height

    bool operator==(const RedactAnalysis&) const = default;
};

// A mark placed in the final (cropped) output, with its look decided. No JSON form.
struct ResolvedRedaction {
    Rect rect;
    double angle = 0;
    RedactAppearance appearance;

    bool operator==(const ResolvedRedaction&) const = default;
};

// True when some mark covers content (any style but highlight).
bool hidesContent(const std::vector<ResolvedRedaction>& redactions);

// "id", "rect", "angle", "style", "shape"; the last two only when present and read leniently.
void to_json(Json& j, const RedactRegion& region);
void from_json(const Json& j, RedactRegion& region);
void to_json(Json& j, RedactDetection::Kind kind);
void from_json(const Json& j, RedactDetection::Kind& kind);
// "id", "kind", "rect", "angle"; every failure fails.
void to_json(Json& j, const RedactDetection& detection);
void from_json(const Json& j, RedactDetection& detection);
// "detections" (required), "aspect" (default 1).
void to_json(Json& j, const RedactAnalysis& analysis);
void from_json(const Json& j, RedactAnalysis& analysis);

} // namespace pluff
