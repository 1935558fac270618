#pragma once
// What smart cropping knows about an image: the subjects found in it, the focus they imply, and
// a crop rectangle set by hand.
//
// Rectangles are normalised: fractions of the image's width and height, origin top-left, y down.
// JSON keys equal the field names; a rectangle is [[x, y], [width, height]]; decoding throws
// pluff::Error on a missing required key, a wrong type or an unknown kind; a non-finite number
// makes encoding throw. Plain values; any thread.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"

#include <optional>
#include <string_view>
#include <vector>

namespace pluff {

struct CropSubject {
    // In priority order: faces win over people, people over objects.
    enum class Kind { face, person, object };

    Kind kind = Kind::object;
    Rect rect;
    double confidence = 0; // the detector's, 0…1 as delivered

    bool operator==(const CropSubject&) const = default;
};

std::string_view textValue(CropSubject::Kind kind);
std::optional<CropSubject::Kind> cropSubjectKind(std::string_view text);

// The subjects of the kind that matters most (face, then person, then object) whose rectangles
// are not empty, best first by area × max(confidence, 0.05); ties keep their order.
std::vector<CropSubject> primarySubjects(const std::vector<CropSubject>& subjects);

struct CropAnalysis {
    std::vector<CropSubject> subjects; // all of them, as given
    std::optional<Rect> focus;         // what smart placement centres on
    double confidence = 0;             // 0…1, how far the focus can be trusted

    CropAnalysis() = default;
    // Keeps the subjects and derives the focus (the union of the primary subjects) and the
    // confidence (by their kind, from the best of their confidences).
    explicit CropAnalysis(std::vector<CropSubject> subjects);

    bool foundNoSubject() const { return !focus; }
    bool operator==(const CropAnalysis&) const = default;
};

// A crop rectangle set by hand, with the aspect (in pixels) it was made for.
struct CropOverride {
    Rect rect;
    double aspect = 1;

    // The override on the image turned by `degrees` (snapped to a quarter turn, clockwise as
    // displayed): a point (x, y) goes to (1 − y, x) for 90.
    CropOverride rotated(int degrees) const;
    bool operator==(const CropOverride&) const = default;
};

void to_json(Json& j, CropSubject::Kind kind);
void from_json(const Json& j, CropSubject::Kind& kind);
void to_json(Json& j, const CropSubject& s);
void from_json(const Json& j, CropSubject& s);
void to_json(Json& j, const CropAnalysis& a);
void from_json(const Json& j, CropAnalysis& a); // takes focus and confidence as stored
void to_json(Json& j, const CropOverride& o);
void from_json(const Json& j, CropOverride& o);

} // namespace pluff
