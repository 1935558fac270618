#pragma once
// The two badges on an image of the list: what the automatic or hand edits did to the picture
// (at most one, the first that holds), and how many redaction marks it carries.
//
// Edit badges, in order of precedence:
//   crop                the crop is active and was adjusted by hand
//   smartCropNoSubject  smart crop found no subject, so it is centred (orange)
//   autoStraighten      straightened by the horizon analysis (no hand angle)
//   handStraighten      straightened by hand to an angle other than 0
//   autoRotate          turned upright by the rotation analysis (no hand turn)
// Rotation and straightening count only while the effective rotate section is on.
//
// Reads the item's stored hand edits and analyses (each under its own lock, one at a time).
// Pure otherwise; the main thread calls it while drawing.

#include "Pluff/Items/Item.h"

#include "PluffCore/Base/Values.h"

#include <cstddef>
#include <optional>
#include <string>

namespace pluff {

struct EditBadge {
    enum class Kind { crop, smartCropNoSubject, autoStraighten, handStraighten, autoRotate };
    Kind kind;
    bool orange = false; // else the accent colour
    std::string symbol;  // "crop", "exclamationmark", "level", "rotate.right"
    std::string text;    // tooltip and accessible name
    bool operator==(const EditBadge&) const = default;
};

std::optional<EditBadge> editBadge(const Item& item, const ProcessParams& settings);

// "99+" above 99, else the number.
std::string redactionCountText(std::size_t count);
// "3 Redacted" or "3 Highlights", by mode.
std::string redactMarkCountText(std::size_t count, RedactMode mode);
// The fill of the count badge: the colour of the first region drawn solid or as a highlight,
// black when none is.
Color redactionBadgeColor(const std::vector<RedactRegion>& regions, const RedactParams& redact);
// Black on light fills (0.2126 R + 0.7152 G + 0.0722 B above 0.5), white otherwise.
Color badgeTextColor(const Color& fill);

} // namespace pluff
