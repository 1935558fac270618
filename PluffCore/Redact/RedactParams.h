#pragma once
// The redaction section of a preset, and the resolution of an image's hand-drawn marks and
// detections into the list of marks drawn on its output.
// Rectangles are normalised (unit square, origin top-left, y down) in the image after turning and
// straightening; image sizes are that image's pixels; angles are radians, clockwise on screen.
// Pure values and functions; safe on any thread.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Values.h"
#include "PluffCore/Redact/RedactAppearance.h"
#include "PluffCore/Redact/RedactRegion.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pluff {

struct RedactParams {
    static constexpr Color defaultHighlightColor = Color::rgba(1.0, 0.88, 0.2, 1);
    // How strongly a highlight tints: each channel becomes 1 − (1 − colour) × strength.
    static constexpr double highlightStrength = 0.7;
    // Valid range of `strokeWidth` (for the editor; decoding does not enforce it).
    static constexpr double minimumStrokeWidth = 0.005;
    static constexpr double maximumStrokeWidth = 0.15;
    // Margin around a detection: this fraction of its shorter side, in pixels, on every side.
    static constexpr double padding = 0.1;
    // Whether face detection is offered. A process-wide switch, off for the whole run: face
    // detections are never active.
    static constexpr bool supportsFaces = false;

    bool enabled = true;
    RedactMode mode = RedactMode::redact;
    RedactAppearance appearance;
    Color highlightColor = defaultHighlightColor;
    double strokeWidth = 0.03;  // fraction of the image's shorter side
    bool detectFaces = false;
    bool detectCodes = false;
    bool detectNames = false;
    bool detectEmails = false;
    bool detectCodesText = false;
    bool detectAllText = false;

    bool operator==(const RedactParams&) const = default;

    bool findsFaces() const { return supportsFaces && detectFaces; }
    // Redaction is on and some kind of content is covered automatically.
    bool detects() const;

    // The detections these settings cover, in analysis order; sensitive items inside a covered
    // text line are left to the line.
    std::vector<RedactDetection> activeDetections(const std::optional<RedactAnalysis>& analysis) const;

    // The region that covers one detection: padded, clipped to the image unless turned, an
    // ellipse for a face.
    RedactRegion region(const RedactDetection& detection, const Size& imageSize,
                        std::optional<RedactStyle> style) const;

    // Hand-drawn regions first, then the active detections not dismissed; later ones lie on top.
    std::vector<RedactRegion> regions(const std::vector<RedactRegion>& own, const std::optional<RedactAnalysis>& analysis,
                                      const std::set<Uuid>& dismissed, const std::map<Uuid, RedactStyle>& styles,
                                      const Size& imageSize) const;

    // The look a region is drawn with: styles not on offer become solid; highlight mode draws
    // every region as a highlight in `highlightColor`.
    RedactAppearance appearanceFor(const RedactRegion& region) const;

    // The regions placed in the output cropped to `cropRect` (the whole image when absent):
    // axis-aligned marks are cut at the crop, turned ones stay whole, marks wholly outside go.
    std::vector<ResolvedRedaction> resolved(const std::vector<RedactRegion>& regions, const std::optional<Rect>& cropRect,
                                            const Size& imageSize) const;

    // The part of `rect` inside the crop, in the crop's own unit square; absent when nothing of
    // positive width and height is left.
    static std::optional<Rect> mapped(const Rect& rect, const std::optional<Rect>& throughCrop);
};

// Keys in order: "enabled", "mode", "appearance", "highlightColor", "strokeWidth", "detectFaces",
// "detectCodes", "detectNames", "detectEmails", "detectCodesText", "detectAllText". Reading also
// takes the older "detectText" ("all" or "sensitive"). A stored "enabled": false reads as
// enabled without automatic detection, so only hand-drawn marks remain.
void to_json(Json& j, const RedactParams& params);
void from_json(const Json& j, RedactParams& params);

} // namespace pluff
