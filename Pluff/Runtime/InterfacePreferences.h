#pragma once
// Two interface preferences that several windows read from the settings, stored as their texts so
// that every reader of the same key changes together:
//
//   "interfaceThemeKey"  InterfaceTheme  "auto" | "dark" | "light"   default automatic
//   "imageListStyleKey"  ImageListStyle  "list" | "grid"             default grid
//
// Any other stored text (also another letter case: "Dark") counts as absent, so the default
// applies. Writers go through UserDefaults, whose change signal the readers follow.

#include "Pluff/Runtime/SettingKey.h"

#include <array>
#include <optional>
#include <string_view>

namespace pluff {

class UserDefaults;

inline constexpr const char* interfaceThemeKey = "interfaceThemeKey";
inline constexpr const char* imageListStyleKey = "imageListStyleKey";
// Whether the interface plays its short sounds.
inline constexpr SettingKey<bool> interfaceSoundsEnabledKey{"interfaceSoundsEnabledKey", true};

// The application's appearance. `automatic` (stored "auto") follows the desktop.
enum class InterfaceTheme { automatic, dark, light };
// The image list's layout: rows, or a grid of thumbnails.
enum class ImageListStyle { list, grid };

inline constexpr std::array<InterfaceTheme, 3> allInterfaceThemes{InterfaceTheme::automatic, InterfaceTheme::dark,
                                                                  InterfaceTheme::light};
inline constexpr std::array<ImageListStyle, 2> allImageListStyles{ImageListStyle::list, ImageListStyle::grid};

std::string_view rawValue(InterfaceTheme theme);
std::string_view rawValue(ImageListStyle style);
std::optional<InterfaceTheme> interfaceThemeFromRaw(std::string_view text);
std::optional<ImageListStyle> imageListStyleFromRaw(std::string_view text);

// The stored preference, or its default.
InterfaceTheme storedInterfaceTheme(const UserDefaults& defaults);
ImageListStyle storedImageListStyle(const UserDefaults& defaults);
void storeInterfaceTheme(UserDefaults& defaults, InterfaceTheme theme);
void storeImageListStyle(UserDefaults& defaults, ImageListStyle style);

} // namespace pluff
