/*
 * Turns the settings, hand-drawn regions and detections into the list of marks to draw, and reads
 * and writes the settings as JSON. Detections are filtered by activeDetections and padded by
 * region, then appended to the hand-drawn ones in regions; resolved takes such a list, places it
 * in the crop and fixes each look through appearanceFor. List order is kept at every step, since
 * it decides which mark lies on top. Older stored forms are converted while reading, so the other
 * functions deal only with the current fields.
 */
#include "PluffCore/Redact/RedactParams.h"

#include "PluffCore/Redact/RedactGeometry.h"

#include <algorithm>
#include <cmath>

namespace pluff {

namespace {

const Rect unitSquare(0, 0, 1, 1);

bool isSwitchedOn(const RedactParams& p, RedactDetection::Kind kind) {
    using Kind = RedactDetection::Kind;
    switch (kind) {
    case Kind::face: return p.findsFaces();
    case Kind::code: return p.detectCodes;
    case Kind::text: return p.detectAllText;
    case Kind::email: return p.detectEmails;
    case Kind::writtenCode: return p.detectCodesText;
    case Kind::name: return p.detectNames;
    }
    // Reached only by a value outside the enumeration, which counts as switched off.
    return false;
}

// Kinds that give way to a covered text line. Faces and codes are not among them, so they keep
// their own mark even where a line overlaps them.
bool isPartOfLine(RedactDetection::Kind kind) {
    using Kind = RedactDetection::Kind;
    return kind == Kind::email || kind == Kind::writtenCode || kind == Kind::name;
}

// Whether detection `d` lies inside text line `t` of an analysis with width ÷ height `aspect`.
bool liesInside(const RedactDetection& d, const RedactDetection& t, double aspect) {
    // Two upright boxes are compared by area: at least half of the detection must lie in the line.
    // A 0.10 × 0.02 item overlapping by 0.06 × 0.02 counts as inside, as 0.0012 is at least 0.001.
    if (d.angle == 0 && t.angle == 0) {
        Rect i = d.rect.intersection(t.rect);
        if (i.isEmpty() || d.rect.isEmpty()) return false;
        return i.width() * i.height() >= 0.5 * d.rect.width() * d.rect.height();
    }
    // When either box is turned, only the detection's centre is tested, in the line's own upright
    // frame. Horizontal distances are multiplied by the aspect so both axes are measured in image
    // heights; without that the rotation would skew them.
    double dx = (d.rect.midX() - t.rect.midX()) * aspect;
    double dy = d.rect.midY() - t.rect.midY();
    double c = std::cos(t.angle);
    double s = std::sin(t.angle);
    return std::abs(dx * c + dy * s) <= t.rect.width() * aspect * 0.5 &&
           std::abs(dy * c - dx * s) <= t.rect.height() * 0.5;
}

} // namespace

bool RedactParams::detects() const {
    return enabled && (findsFaces() || detectCodes || detectNames || detectEmails || detectCodesText || detectAllText);
}

std::vector<RedactDetection> RedactParams::activeDetections(const std::optional<RedactAnalysis>& analysis) const {
    if (!analysis || !detects()) return {};
    std::vector<RedactDetection> kept;
    for (const auto& d : analysis->detections)
        if (isSwitchedOn(*this, d.kind)) kept.push_back(d);

    // Lines are gathered from the kept detections only, so a text line that is switched off never
    // removes an email, name or written code inside it.
    std::vector<RedactDetection> lines;
    for (const auto& d : kept)
        if (d.kind == RedactDetection::Kind::text) lines.push_back(d);
    if (lines.empty()) return kept;

    std::vector<RedactDetection> result;
    for (const auto& d : kept) {
        bool covered = isPartOfLine(d.kind) && std::any_of(lines.begin(), lines.end(), [&](const RedactDetection& t) {
                           return liesInside(d, t, analysis->aspect);
                       });
        if (!covered) result.push_back(d);
    }
    return result;
}

RedactRegion RedactParams::region(const RedactDetection& d, const Size& s, std::optional<RedactStyle> style) const {
    Rect r = d.rect.standardized();
    if (s.width > 0 && s.height > 0) {
        // The margin is taken in pixels and turned back into a fraction for each axis, so it is
        // equally wide on all sides. A 200 × 50 pixel box gets 5 pixels all round and becomes 210
        // × 60.
        double p = padding * std::min(r.width() * s.width, r.height() * s.height);
        double px = p / s.width;
        double py = p / s.height;
        r = Rect(r.minX() - px, r.minY() - py, r.width() + 2 * px, r.height() + 2 * py);
    }
    // A turned box is left whole: its rectangle is the upright frame, and cutting it would move
    // the centre it turns about.
    if (d.angle == 0) r = r.intersection(unitSquare);
    RedactRegion region;
    // Keeping the detection's id lets regions recognise a hand mark made from it, and lets
    // dismissals and style choices find it.
    region.id = d.id;
    region.rect = r;
    region.angle = d.angle;
    region.style = style;
    if (d.kind == RedactDetection::Kind::face) region.shape = RedactShape::ellipse;
    return region;
}

std::vector<RedactRegion> RedactParams::regions(const std::vector<RedactRegion>& own,
                                                const std::optional<RedactAnalysis>& analysis,
                                                const std::set<Uuid>& dismissed,
                                                const std::map<Uuid, RedactStyle>& styles, const Size& imageSize) const {
    // Switched off means no marks at all, including the hand-drawn ones.
    if (!enabled) return {};
    std::vector<RedactRegion> result = own;
    for (const auto& d : activeDetections(analysis)) {
        if (dismissed.count(d.id)) continue;
        // A hand mark made from a detection keeps its id and takes its place.
        if (std::any_of(own.begin(), own.end(), [&](const RedactRegion& r) { return r.id == d.id; })) continue;
        auto style = styles.find(d.id);
        result.push_back(region(d, imageSize,
                                style == styles.end() ? std::nullopt : std::optional<RedactStyle>(style->second)));
    }
    return result;
}

// The region's own style and shape win over the preset's. Highlight mode is applied last, so it
// overrides any style chosen before it, while the shape is still the region's.
RedactAppearance RedactParams::appearanceFor(const RedactRegion& g) const {
    RedactAppearance a = appearance;
    a.style = g.style.value_or(appearance.style);
    if (!isAvailable(a.style)) a.style = RedactStyle::solid;
    if (mode == RedactMode::highlight) {
        a.style = RedactStyle::highlight;
        a.color = highlightColor;
    }
    a.shape = g.shape.value_or(appearance.shape);
    return a;
}

std::optional<Rect> RedactParams::mapped(const Rect& rect, const std::optional<Rect>& throughCrop) {
    // The crop is cut to the image first, so a crop reaching outside it is measured by its inner
    // part only.
    Rect c = throughCrop.value_or(unitSquare).intersection(unitSquare);
    if (c.isEmpty()) return std::nullopt;
    Rect i = rect.standardized().intersection(c);
    if (i.isEmpty()) return std::nullopt;
    // With a crop of the right half, a rectangle from x 0.4 to 0.6 keeps 0.5 to 0.6 and comes out
    // as 0 to 0.2.
    return Rect((i.minX() - c.minX()) / c.width(), (i.minY() - c.minY()) / c.height(), i.width() / c.width(),
                i.height() / c.height());
}

std::vector<ResolvedRedaction> RedactParams::resolved(const std::vector<RedactRegion>& regions,
                                                      const std::optional<Rect>& cropRect, const Size& imageSize) const {
    std::vector<ResolvedRedaction> result;
    for (const auto& g : regions) {
        if (g.angle == 0) {
            auto r = mapped(g.rect, cropRect);
            if (!r) continue;
            result.push_back({*r, 0, appearanceFor(g)});
            continue;
        }
        // The enclosing bounds only decide whether the turned mark touches the crop; the rectangle
        // they give is dropped.
        if (!mapped(RedactGeometry::bounds(g.rect, g.angle, imageSize), cropRect)) continue;
        Rect k = cropRect.value_or(unitSquare);
        // Moved and scaled but not cut, so the result may reach outside the unit square. The angle
        // carries over unchanged because cropping leaves the pixels' proportions as they are.
        Rect r((g.rect.minX() - k.minX()) / k.width(), (g.rect.minY() - k.minY()) / k.height(),
               g.rect.width() / k.width(), g.rect.height() / k.height());
        result.push_back({r, g.angle, appearanceFor(g)});
    }
    return result;
}

// The older "detectText" key is never written; its meaning is already held in the separate
// switches.
void to_json(Json& j, const RedactParams& p) {
    j = Json::object();
    j["enabled"] = p.enabled;
    j["mode"] = p.mode;
    j["appearance"] = p.appearance;
    j["highlightColor"] = p.highlightColor.stringRepresentation();
    j["strokeWidth"] = finite(p.strokeWidth, "strokeWidth");
    j["detectFaces"] = p.detectFaces;
    j["detectCodes"] = p.detectCodes;
    j["detectNames"] = p.detectNames;
    j["detectEmails"] = p.detectEmails;
    j["detectCodesText"] = p.detectCodesText;
    j["detectAllText"] = p.detectAllText;
}

void from_json(const Json& j, RedactParams& out) {
    requireObject(j, "RedactParams");
    // Everything is read into a fresh value and assigned at the end, so missing keys take the
    // defaults rather than what out held, and an exception leaves out untouched.
    RedactParams p;
    readOptional(j, "enabled", p.enabled);
    readLenient(j, "mode", p.mode);
    readLenient(j, "appearance", p.appearance);
    std::optional<std::string> highlight;
    readOptional(j, "highlightColor", highlight);
    if (highlight) p.highlightColor = Color::fromString(*highlight);
    readOptional(j, "strokeWidth", p.strokeWidth);
    readOptional(j, "detectFaces", p.detectFaces);
    readOptional(j, "detectCodes", p.detectCodes);
    readOptional(j, "detectNames", p.detectNames);
    readOptional(j, "detectEmails", p.detectEmails);
    readOptional(j, "detectCodesText", p.detectCodesText);
    readOptional(j, "detectAllText", p.detectAllText);
    std::string detectText;
    readLenient(j, "detectText", detectText);
    // The older key can only switch detection on; other values leave the switches as read.
    if (detectText == "all") p.detectAllText = true;
    if (detectText == "sensitive") p.detectEmails = true;
    // Must follow the reading of every switch, the older key included, or that key would turn
    // detection back on for settings stored as disabled.
    if (!p.enabled) {
        p.enabled = true;
        p.detectFaces = p.detectCodes = p.detectNames = p.detectEmails = p.detectCodesText = p.detectAllText = false;
    }
    out = p;
}

} // namespace pluff
