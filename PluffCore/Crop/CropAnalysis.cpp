/*
 * Reduces a list of detected subjects to one focus rectangle with a confidence, turns a hand-set
 * crop along with its image, and converts both to and from JSON. Building an analysis runs the
 * list through the selection by kind, then unites the rectangles that come back. Decoding skips
 * that derivation and restores the stored results. Each object decoder fills a local value and
 * assigns it last, so a throw leaves the caller's value as it was.
 */
#include "PluffCore/Crop/CropAnalysis.h"

#include "PluffCore/Base/EnumText.h"
#include "PluffCore/Rotate/RotateParams.h"

#include <algorithm>
#include <array>

namespace pluff {

namespace {

// The order decides which kind wins, and the text lookups search the same list, so a new kind has
// to be added here as well as in the switches.
constexpr std::array<CropSubject::Kind, 3> kindsByPriority{CropSubject::Kind::face, CropSubject::Kind::person,
                                                          CropSubject::Kind::object};

// The floor lets a subject with confidence 0 still rank by area: 0.5 of the image scores 0.025.
double score(const CropSubject& s) { return s.rect.width() * s.rect.height() * std::max(s.confidence, 0.05); }

} // namespace

std::string_view textValue(CropSubject::Kind kind) {
    switch (kind) {
    case CropSubject::Kind::face: return "face";
    case CropSubject::Kind::person: return "person";
    case CropSubject::Kind::object: return "object";
    }
    return "object";
}

std::optional<CropSubject::Kind> cropSubjectKind(std::string_view value) { return enumFromText(kindsByPriority, value); }

std::vector<CropSubject> primarySubjects(const std::vector<CropSubject>& subjects) {
    for (auto kind : kindsByPriority) {
        std::vector<CropSubject> found;
        for (const auto& s : subjects) {
            if (s.kind == kind && !s.rect.isEmpty() && !s.rect.isNull()) found.push_back(s);
        }
        // Empty rectangles were dropped above, so a kind that has only those counts as absent and
        // cannot hide the next kind.
        if (found.empty()) continue;
        std::stable_sort(found.begin(), found.end(),
                         [](const CropSubject& a, const CropSubject& b) { return score(a) > score(b); });
        return found;
    }
    return {};
}

CropAnalysis::CropAnalysis(std::vector<CropSubject> all) : subjects(std::move(all)) {
    // Reads the member, because the parameter has already been moved from.
    const auto primary = primarySubjects(subjects);
    // Without a usable subject the focus stays unset and the confidence 0.
    if (primary.empty()) return;
    Rect united = primary.front().rect.standardized();
    double best = primary.front().confidence;
    for (const auto& s : primary) {
        united = united.unionWith(s.rect);
        best = std::max(best, s.confidence);
    }
    focus = united;
    // The primary subjects share one kind, so the first speaks for all. A best confidence of 0.5
    // gives 0.8 for a face, 0.425 for a person and 0.35 for an object.
    switch (primary.front().kind) {
    case CropSubject::Kind::face: confidence = std::min(0.6 + 0.4 * best, 1.0); break;
    case CropSubject::Kind::person: confidence = 0.85 * best; break;
    case CropSubject::Kind::object: confidence = 0.7 * best; break;
    }
}

CropOverride CropOverride::rotated(int degrees) const {
    const double x0 = rect.minX(), x1 = rect.maxX(), y0 = rect.minY(), y1 = rect.maxY();
    const double w = rect.width(), h = rect.height();
    switch (RotateParams::normalized(degrees)) {
    // The old bottom edge becomes the left one and the sides swap: (0.1, 0.2, 0.3, 0.4) turns into
    // (0.4, 0.1, 0.4, 0.3). The aspect inverts because the image's pixel sides swap too.
    case 90: return {Rect(1 - y1, x0, h, w), 1 / aspect};
    case 180: return {Rect(1 - x1, 1 - y1, w, h), aspect};
    case 270: return {Rect(y0, 1 - x1, h, w), 1 / aspect};
    default: return *this;
    }
}

void to_json(Json& j, CropSubject::Kind kind) { j = std::string(textValue(kind)); }

void from_json(const Json& j, CropSubject::Kind& kind) { kind = readEnumText(j, kindsByPriority, "kind"); }

void to_json(Json& j, const CropSubject& s) {
    j = Json::object();
    j["kind"] = s.kind;
    j["rect"] = s.rect;
    j["confidence"] = finite(s.confidence, "confidence");
}

void from_json(const Json& j, CropSubject& s) {
    requireObject(j, "CropSubject");
    CropSubject r;
    r.kind = readRequired<CropSubject::Kind>(j, "kind");
    r.rect = readRequired<Rect>(j, "rect");
    r.confidence = readRequired<double>(j, "confidence");
    s = r;
}

void to_json(Json& j, const CropAnalysis& a) {
    j = Json::object();
    j["subjects"] = a.subjects;
    // The key is left out when there is no focus, which is why decoding treats it as optional.
    if (a.focus) j["focus"] = *a.focus;
    j["confidence"] = finite(a.confidence, "confidence");
}

void from_json(const Json& j, CropAnalysis& a) {
    requireObject(j, "CropAnalysis");
    CropAnalysis r;
    r.subjects = readRequired<std::vector<CropSubject>>(j, "subjects");
    readOptional(j, "focus", r.focus);
    r.confidence = readRequired<double>(j, "confidence");
    a = std::move(r);
}

void to_json(Json& j, const CropOverride& o) {
    j = Json::object();
    j["rect"] = o.rect;
    j["aspect"] = finite(o.aspect, "aspect");
}

void from_json(const Json& j, CropOverride& o) {
    requireObject(j, "CropOverride");
    CropOverride r;
    r.rect = readRequired<Rect>(j, "rect");
    r.aspect = readRequired<double>(j, "aspect");
    o = r;
}

} // namespace pluff
