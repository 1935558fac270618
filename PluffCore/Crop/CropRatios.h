#pragma once
// The shapes a crop can take: three special identifiers, the generic aspect ratios and the
// social-platform presets with their exact pixel sizes. Only an identifier is ever stored
// (`CropParams::ratio`); everything here is constant data built once on first use and shared
// read-only by every thread afterwards.
//
// - "free": no fixed shape; the crop keeps what the user draws.
// - "custom": the settings' own customWidth : customHeight. It is also the last generic row,
//   whose terms 3 and 2 only fill the menu and never resolve an aspect.
// - "original": no shape at all; stored settings carrying it are read back as a switched-off
//   crop (see CropParams).
// Identifiers compare as whole texts, exactly and case-sensitively.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pluff {

// One generic ratio, width : height.
struct CropRatio {
    std::string id;     // stored in CropParams::ratio
    std::string title;  // shown in menus
    double width = 0;
    double height = 0;

    double aspect() const { return width / height; }
    bool operator==(const CropRatio&) const = default;
};

// One platform preset with its exact output size in pixels.
struct CropSocialPreset {
    std::string id;        // platform, full stop, shape: "instagram.square"
    std::string platform;  // display name of the platform
    std::string title;     // display name within the platform
    std::int64_t width = 0;
    std::int64_t height = 0;

    double aspect() const { return double(width) / double(height); }
    // The reduced ratio, "4:5"; a decimal "1.91:1" when a reduced term exceeds 21.
    std::string ratioLabel() const;
    // The pixel size, "1080×1350".
    std::string sizeLabel() const;
    bool operator==(const CropSocialPreset&) const = default;
};

namespace CropRatios {

inline constexpr std::string_view originalID = "original";
inline constexpr std::string_view freeID = "free";
inline constexpr std::string_view customID = "custom";

// The 14 generic ratios in menu order, "custom" last.
const std::vector<CropRatio>& generic();
// The 18 social presets in menu order.
const std::vector<CropSocialPreset>& social();

// The row with exactly this identifier, or nullptr. The pointer stays valid for the process.
const CropRatio* generic(std::string_view id);
const CropSocialPreset* social(std::string_view id);

// The platforms of social() in the order they first appear.
std::vector<std::string> platforms();

} // namespace CropRatios

} // namespace pluff

template <>
struct std::hash<pluff::CropRatio> {
    std::size_t operator()(const pluff::CropRatio& r) const noexcept;
};

template <>
struct std::hash<pluff::CropSocialPreset> {
    std::size_t operator()(const pluff::CropSocialPreset& p) const noexcept;
};
