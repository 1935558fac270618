/*
 * Turns theme files into PluffTheme values and back, and supplies the two themes built into the
 * application. dark() and light() go through builtIn() and loadResource() to decode(), which
 * starts from a new theme, puts in the values for missing keys and then overwrites them with what
 * the JSON holds. encode() writes the same keys, so a key renamed on one side has to be renamed on
 * the other.
 */
#include "Pluff/Interface/Widgets/PluffTheme.h"

#include "PluffCore/Base/Json.h"
#include "PluffCore/Base/Uuid.h"
#include "PluffCore/Base/Values.h"

#include <QFile>
#include <QtGlobal>

namespace pluff {

namespace {

QColor colorFromText(const std::string& text) {
    const Color color = Color::fromString(text);
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

std::string colorText(const QColor& color) {
    // Components are taken as RGB whatever model the colour was built in. QColor keeps them in
    // 16-bit steps, so 0.5, which lies between two, does not come back exactly.
    const QColor rgb = color.toRgb();
    return Color{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()}.stringRepresentation();
}

QColor requiredColor(const Json& json, const char* key) { return colorFromText(readRequired<std::string>(json, key)); }

// With the key missing, the colour passed in stays as it was, which in decode() is a new theme's
// default.
void optionalColor(const Json& json, const char* key, QColor& out) {
    std::optional<std::string> text;
    readOptional(json, key, text);
    if (text) out = colorFromText(*text);
}

const PluffTheme& builtIn(const QString& name) {
    // Function-local statics of the callers make the loading once-only.
    try {
        // The object is never deleted, so references handed out by dark() and light() stay valid
        // until the process ends, static destruction included.
        return *new PluffTheme(PluffTheme::loadResource(name));
    } catch (const std::exception& error) {
        qFatal("The built-in theme “%s” couldn’t be loaded: %s", qPrintable(name), error.what());
    }
}

} // namespace

// Two themes built this way are unequal, while a copy equals its source, since comparison looks at
// the id alone.
PluffTheme::PluffTheme() : id(newUuidString()) {}

PluffTheme PluffTheme::decode(std::string_view text) {
    const Json json = parseJson(text);
    if (!json.is_object()) throwDecoding("theme", "not a JSON object");
    PluffTheme theme;
    // The values a missing key gives, where they differ from a new theme's.
    theme.gridItemSpacing = 7;
    // These values have to be set before the reads, which leave a field alone when its key is
    // missing. A file without gridItemBorderWidth gives 2; one that holds 3, as encode() writes
    // for a new theme, gives 3.
    theme.gridItemBorderWidth = 2;
    theme.stripBarItemSpacing = 4;
    theme.stripBarItemCornerRadius = 5;

    // The first read that throws ends the decoding, and as the theme is still a local value, no
    // half-filled one gets out.
    theme.id = readRequired<std::string>(json, "identifier");
    theme.name = readRequired<std::string>(json, "name");
    theme.editorBackgroundColor = requiredColor(json, "editorBackgroundColor");
    readOptional(json, "gridItemMaxSize", theme.gridItemMaxSize);
    readOptional(json, "gridItemPadding", theme.gridItemPadding);
    readOptional(json, "gridItemSpacing", theme.gridItemSpacing);
    optionalColor(json, "gridItemShadowColor", theme.gridItemShadowColor);
    readOptional(json, "gridItemShadowRadius", theme.gridItemShadowRadius);
    readOptional(json, "gridItemShadowX", theme.gridItemShadowX);
    readOptional(json, "gridItemShadowY", theme.gridItemShadowY);
    readOptional(json, "gridItemCornerRadius", theme.gridItemCornerRadius);
    optionalColor(json, "gridItemBorderColor", theme.gridItemBorderColor);
    readOptional(json, "gridItemBorderWidth", theme.gridItemBorderWidth);
    readOptional(json, "gridItemTagOffsetX", theme.gridItemTagOffsetX);
    readOptional(json, "gridItemTagOffsetY", theme.gridItemTagOffsetY);
    readOptional(json, "gridItemTagCornerRadius", theme.gridItemTagCornerRadius);
    readOptional(json, "stripBarHeight", theme.stripBarHeight);
    readOptional(json, "stripBarItemSpacing", theme.stripBarItemSpacing);
    readOptional(json, "stripBarItemCornerRadius", theme.stripBarItemCornerRadius);
    theme.sidebarIconResize = readRequired<std::string>(json, "sidebarIconResize");
    theme.sidebarIconCompress = readRequired<std::string>(json, "sidebarIconCompress");
    theme.sidebarIconMetadata = readRequired<std::string>(json, "sidebarIconMetadata");
    theme.sidebarIconCameraFilters = readRequired<std::string>(json, "sidebarIconCameraFilters");
    theme.sidebarIconAdjustments = readRequired<std::string>(json, "sidebarIconAdjustments");
    theme.sidebarIconWatermark = readRequired<std::string>(json, "sidebarIconWatermark");
    theme.sidebarIconExport = readRequired<std::string>(json, "sidebarIconExport");
    theme.sidebarIconRename = readRequired<std::string>(json, "sidebarIconRename");
    readOptional(json, "sidebarIconDescribe", theme.sidebarIconDescribe);
    theme.exportButtonBackgroundColor = requiredColor(json, "exportButtonBackgroundColor");
    return theme;
}

// Writes each number even when it equals a default, so the values for missing keys can't creep in:
// a new theme's gridItemSpacing is written as 6 and read back as 6, not 7. A changed
// sidebarIconPresets is not carried over.
std::string PluffTheme::encode() const {
    Json json;
    json["identifier"] = id;
    json["name"] = name;
    json["editorBackgroundColor"] = colorText(editorBackgroundColor);
    // JSON has no form for infinity or NaN, so each number passes through finite() together with
    // its key.
    json["gridItemMaxSize"] = finite(gridItemMaxSize, "gridItemMaxSize");
    json["gridItemPadding"] = finite(gridItemPadding, "gridItemPadding");
    json["gridItemSpacing"] = finite(gridItemSpacing, "gridItemSpacing");
    json["gridItemShadowColor"] = colorText(gridItemShadowColor);
    json["gridItemShadowRadius"] = finite(gridItemShadowRadius, "gridItemShadowRadius");
    json["gridItemShadowX"] = finite(gridItemShadowX, "gridItemShadowX");
    json["gridItemShadowY"] = finite(gridItemShadowY, "gridItemShadowY");
    json["gridItemCornerRadius"] = finite(gridItemCornerRadius, "gridItemCornerRadius");
    json["gridItemBorderColor"] = colorText(gridItemBorderColor);
    json["gridItemBorderWidth"] = finite(gridItemBorderWidth, "gridItemBorderWidth");
    json["gridItemTagOffsetX"] = finite(gridItemTagOffsetX, "gridItemTagOffsetX");
    json["gridItemTagOffsetY"] = finite(gridItemTagOffsetY, "gridItemTagOffsetY");
    json["gridItemTagCornerRadius"] = finite(gridItemTagCornerRadius, "gridItemTagCornerRadius");
    json["stripBarHeight"] = finite(stripBarHeight, "stripBarHeight");
    json["stripBarItemSpacing"] = finite(stripBarItemSpacing, "stripBarItemSpacing");
    json["stripBarItemCornerRadius"] = finite(stripBarItemCornerRadius, "stripBarItemCornerRadius");
    json["sidebarIconResize"] = sidebarIconResize;
    json["sidebarIconCompress"] = sidebarIconCompress;
    json["sidebarIconMetadata"] = sidebarIconMetadata;
    json["sidebarIconCameraFilters"] = sidebarIconCameraFilters;
    json["sidebarIconAdjustments"] = sidebarIconAdjustments;
    json["sidebarIconWatermark"] = sidebarIconWatermark;
    json["sidebarIconExport"] = sidebarIconExport;
    json["sidebarIconRename"] = sidebarIconRename;
    json["sidebarIconDescribe"] = sidebarIconDescribe;
    json["exportButtonBackgroundColor"] = colorText(exportButtonBackgroundColor);
    return dumpJson(json);
}

PluffTheme PluffTheme::loadResource(const QString& name) {
    // “Dark” becomes “:/themes/Dark.pluffTheme”. Resource paths are case-sensitive, so the name
    // must be spelled as the resource is.
    QFile file(QStringLiteral(":/themes/%1.pluffTheme").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw Error("fileReadFailed", "The theme “" + name.toStdString() + "” is missing from the application.");
    // The temporary string lives until decode() returns, and the theme holds its own strings, so
    // nothing points into the file's text afterwards.
    return decode(file.readAll().toStdString());
}

const PluffTheme& PluffTheme::dark() {
    // The first caller loads the theme and concurrent ones wait. PluffState compares the addresses
    // returned here, so this must remain one object.
    static const PluffTheme& theme = builtIn(QStringLiteral("Dark"));
    return theme;
}

const PluffTheme& PluffTheme::light() {
    // Loaded separately from the dark theme, at the first call of light().
    static const PluffTheme& theme = builtIn(QStringLiteral("Light"));
    return theme;
}

} // namespace pluff
