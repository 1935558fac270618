#pragma once
// Font faces of text watermarks, from the system's fonts (fontconfig).
//
// A watermark names its font with `fontName` (a family, or "System"), `fontMember` (the PostScript
// name of one face, or empty) and `systemFontWeight`. "System" is the face fontconfig chooses for
// "sans-serif" at the weight asked for (DejaVu Sans on a stock Debian system).
// Weights are on one scale from −1 to 1: (OpenType weight − 400) ÷ 500, so Regular is 0 and
// Bold 0.6; the nine WatermarkFontWeight cases stand at OpenType weights 100 to 900 in order.
// Everything here may run on any thread.

#include "PluffCore/Watermark/WatermarkParams.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// A resolved font: one installed face at a size in points (pixels at 72 dpi).
struct WatermarkFont {
    std::string family;
    std::string style;            // the face's style name as the family gives it
    std::string postScriptName;
    double weight = 0;            // −1…1, see above
    bool italic = false;
    double size = 12;

    // A Pango font description of this face at its size ("DejaVu Sans, Bold Condensed 100").
    std::string description() const;
    bool operator==(const WatermarkFont&) const = default;
};

struct WatermarkFontFace {
    std::string postScriptName;
    std::string name;   // the weight's title when the style name reads as one, else the style name
    double weight = 0;
    bool operator==(const WatermarkFontFace&) const = default;

    // The family's upright, normal-width faces, lightest first, one per name; empty for an
    // unknown family.
    static std::vector<WatermarkFontFace> faces(std::string_view family);
    // The faces of the font's family, with the font's own face among them.
    static std::vector<WatermarkFontFace> faces(const WatermarkFont& font);
};

// Reads a style name as a weight: letters only, lower-cased, "demibold" as "semibold".
std::optional<WatermarkFontWeight> watermarkFontWeight(std::string_view styleName);
// The weight's localised title ("Bold").
std::string title(WatermarkFontWeight weight);
// The weight of a case on the −1…1 scale.
double fontWeightValue(WatermarkFontWeight weight);

// The face a watermark's text is set in, the first that exists: the face `fontMember` names; the
// family's bold face, then its regular one; the system font at `systemFontWeight`.
WatermarkFont watermarkFont(const WatermarkParams& watermark, double size);
// The same without the last step: none for the system font or a family that is not installed.
std::optional<WatermarkFont> installedWatermarkFont(const WatermarkParams& watermark, double size);
// The names of the installed font families, each once, in the font cache's order (the first
// name fontconfig gives a face).
std::vector<std::string> installedFontFamilies();
// Switches the watermark to another family (or "System"), keeping its weight as near as it can.
void selectFontFamily(WatermarkParams& watermark, std::string_view family);

} // namespace pluff
