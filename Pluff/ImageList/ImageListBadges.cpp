/*
 * Chooses the edit badge of an image and supplies the text and colours of its redaction badge.
 * editBadge runs through its checks in a fixed order and returns at the first that holds, so
 * moving a check changes which badge wins. The colour functions chain: the fill found by
 * redactionBadgeColor can be passed to badgeTextColor to get a text colour that contrasts with it.
 */
#include "Pluff/ImageList/ImageListBadges.h"

#include "PluffCore/Base/Localized.h"

namespace pluff {

std::optional<EditBadge> editBadge(const Item& item, const ProcessParams& settings) {
    const ProcessParams effective = settings.effective();
    if (effective.crop.isActive() && item.cropOverride())
        return EditBadge{EditBadge::Kind::crop, false, "crop", localized("Crop adjusted by hand")};
    if (item.smartCropFoundNoSubject(settings))
        return EditBadge{EditBadge::Kind::smartCropNoSubject, true, "exclamationmark",
                         localized("Check this crop: Smart crop found no subject, so it's centred")};

    const RotateParams& rotate = effective.rotate;
    // Placed after the crop checks so that those badges appear even while rotation is off.
    if (!rotate.enabled) return std::nullopt;
    const HandEdits edits = item.handEdits();
    const auto straighten = item.straightenAnalysis();
    // A hand angle rules this badge out even if an analysis exists, and an analysis that found
    // exactly 0 degrees changed nothing worth a badge.
    if (rotate.straighten && !edits.straighten && straighten && straighten->degrees != 0)
        return EditBadge{EditBadge::Kind::autoStraighten, false, "level", localized("Straightened by Auto-straighten")};
    // Tests the angle that results, not just the presence of an override, so a hand angle that
    // works out at 0 gives no badge. A missing analysis is passed as no value, which keeps it
    // distinct from a measured 0.
    if (item.straightenOverride() &&
        rotate.straightening(edits.straighten, straighten ? std::optional<double>(straighten->degrees) : std::nullopt) != 0)
        return EditBadge{EditBadge::Kind::handStraighten, false, "level", localized("Straightened by hand")};
    const auto rotation = item.rotationAnalysis();
    if (rotate.automatic && !edits.rotation && rotation && rotation->degrees != 0)
        return EditBadge{EditBadge::Kind::autoRotate, false, "rotate.right", localized("Turned upright by Auto-rotate")};
    return std::nullopt;
}

std::string redactionCountText(std::size_t count) { return count > 99 ? "99+" : std::to_string(count); }

std::string redactMarkCountText(std::size_t count, RedactMode mode) {
    // Only the highlight wording has a singular: "1 Highlight" and "2 Highlights", but "1
    // Redacted" and "2 Redacted".
    if (mode == RedactMode::redact) return std::to_string(count) + localized(" Redacted");
    return std::to_string(count) + localized(count == 1 ? " Highlight" : " Highlights");
}

Color redactionBadgeColor(const std::vector<RedactRegion>& regions, const RedactParams& redact) {
    // The order of the regions decides: the first match gives the colour for the whole badge,
    // whatever later regions use.
    for (const RedactRegion& region : regions) {
        const RedactAppearance appearance = redact.appearanceFor(region);
        if (appearance.style == RedactStyle::solid || appearance.style == RedactStyle::highlight) return appearance.color;
    }
    return Color::rgba(0, 0, 0, 1);
}

Color badgeTextColor(const Color& fill) {
    // Pure yellow gives 0.9278 and so black text, pure red 0.2126 and so white. The fill's alpha
    // plays no part.
    const double luminance = 0.2126 * fill.red + 0.7152 * fill.green + 0.0722 * fill.blue;
    return luminance > 0.5 ? Color::rgba(0, 0, 0, 1) : Color::rgba(1, 1, 1, 1);
}

} // namespace pluff
