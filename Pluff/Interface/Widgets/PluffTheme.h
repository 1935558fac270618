#pragma once
// The interface theme: the look-and-feel values the windows read instead of hard-coding them
// (editor background, effect-tile and strip-bar metrics, the symbols of the inspector section
// headers, the export button colour). Two built-in themes, "Dark" and "Light", ship as resources;
// PluffState picks the one that matches the window colours.
//
// - Numbers are interface points. Symbol names are entries of the symbol table (Symbols.h).
// - Themes are values compared by `id` alone: two themes with the same identifier are equal
//   whatever else they hold. Nothing changes a built-in theme after it is loaded.
// - Theme file: one JSON object. Colours are texts "r g b a" (components 0–1, the form of
//   Color::fromString). Required keys: "identifier", "name", "editorBackgroundColor", the eight
//   symbols "sidebarIconResize" … "sidebarIconRename" and "exportButtonBackgroundColor"; every
//   other key may be missing (see the field comments) and unknown keys are ignored. A required key
//   missing or any key of the wrong JSON type fails the whole file.
// - Main thread, except the one-time loading of the built-ins, which is safe from any thread.

#include <QColor>
#include <QString>

#include <string>
#include <string_view>

namespace pluff {

struct PluffTheme {
    // Default values are those of a theme built with no arguments; where a missing key reads
    // differently, the comment says so.
    std::string id;                                             // "identifier"; a new UUID
    std::string name = "Untitled";                              // "name"
    QColor editorBackgroundColor = QColor::fromRgbF(0.969f, 0.965f, 0.957f);
    double gridItemMaxSize = 200;
    double gridItemPadding = 5;
    double gridItemSpacing = 6;                                 // missing key: 7
    QColor gridItemShadowColor = QColor::fromRgbF(0, 0, 0, 0.6f); // missing key: kept
    double gridItemShadowRadius = 3;
    double gridItemShadowX = 0;
    double gridItemShadowY = 2;
    double gridItemCornerRadius = 7;                            // effect tiles, grid drag image
    QColor gridItemBorderColor = QColor::fromRgbF(0, 0, 0, 0.5f); // missing key: kept
    double gridItemBorderWidth = 3;                             // missing key: 2
    double gridItemTagOffsetX = 8;
    double gridItemTagOffsetY = 8;
    double gridItemTagCornerRadius = 3;
    double stripBarHeight = 75;
    double stripBarItemSpacing = 5;                             // missing key: 4
    double stripBarItemCornerRadius = 7;                        // missing key: 5
    std::string sidebarIconPresets = "slider.horizontal.3";     // never read from or written to a file
    std::string sidebarIconResize = "ruler";
    std::string sidebarIconCompress = "rectangle.compress.vertical";
    std::string sidebarIconMetadata = "square.fill.text.grid.1x2";
    std::string sidebarIconCameraFilters = "camera.filters";
    std::string sidebarIconAdjustments = "slider.horizontal.3";
    std::string sidebarIconWatermark = "textbox";
    std::string sidebarIconExport = "folder";
    std::string sidebarIconRename = "pencil";
    std::string sidebarIconDescribe = "text.viewfinder";        // missing key: "text.viewfinder"
    QColor exportButtonBackgroundColor = QColor(0, 0, 0, 0);

    PluffTheme();

    bool operator==(const PluffTheme& other) const { return id == other.id; }

    // Reads a theme file's text; throws pluff::Error("decodingFailed", …) as described above.
    static PluffTheme decode(std::string_view json);
    // The 29 keys in file order.
    std::string encode() const;

    // The built-in themes, loaded once from the resources on first use. A built-in theme that
    // cannot be read ends the program with the reason: the application is broken without it.
    static const PluffTheme& dark();
    static const PluffTheme& light();
    // Reads the resource ":/themes/<name>.pluffTheme"; throws as decode() does, or
    // pluff::Error("fileReadFailed", …).
    static PluffTheme loadResource(const QString& name);
};

} // namespace pluff
