/*
 * Maps the theme and list style to their stored texts and back: reading looks for the choice whose
 * rawValue equals the stored text exactly and otherwise gives the default, while storing writes
 * that same rawValue.
 */
#include "Pluff/Runtime/InterfacePreferences.h"

#include "Pluff/Runtime/UserDefaults.h"

namespace pluff {

std::string_view rawValue(InterfaceTheme theme) {
    // Changing one of these texts makes values already stored under the old one read as the
    // default.
    switch (theme) {
    case InterfaceTheme::automatic:
        return "auto";
    case InterfaceTheme::dark:
        return "dark";
    case InterfaceTheme::light:
        return "light";
    }
    return "auto";
}

std::string_view rawValue(ImageListStyle style) { return style == ImageListStyle::list ? "list" : "grid"; }

std::optional<InterfaceTheme> interfaceThemeFromRaw(std::string_view text) {
    // Only choices in the array can be read back, so a new enumerator has to be added there too.
    for (InterfaceTheme theme : allInterfaceThemes)
        if (rawValue(theme) == text) return theme;
    return std::nullopt;
}

std::optional<ImageListStyle> imageListStyleFromRaw(std::string_view text) {
    for (ImageListStyle style : allImageListStyles)
        if (rawValue(style) == text) return style;
    return std::nullopt;
}

namespace {

std::string storedText(const UserDefaults& defaults, const char* key) {
    const QVariant value = defaults.value(QString::fromLatin1(key));
    // A missing value or one of another type, such as a number, becomes an empty text, which
    // matches no choice.
    return value.typeId() == QMetaType::QString ? value.toString().toStdString() : std::string();
}

} // namespace

InterfaceTheme storedInterfaceTheme(const UserDefaults& defaults) {
    return interfaceThemeFromRaw(storedText(defaults, interfaceThemeKey)).value_or(InterfaceTheme::automatic);
}

ImageListStyle storedImageListStyle(const UserDefaults& defaults) {
    return imageListStyleFromRaw(storedText(defaults, imageListStyleKey)).value_or(ImageListStyle::grid);
}

void storeInterfaceTheme(UserDefaults& defaults, InterfaceTheme theme) {
    defaults.setValue(QString::fromLatin1(interfaceThemeKey), QString::fromLatin1(rawValue(theme)));
}

void storeImageListStyle(UserDefaults& defaults, ImageListStyle style) {
    defaults.setValue(QString::fromLatin1(imageListStyleKey), QString::fromLatin1(rawValue(style)));
}

} // namespace pluff
