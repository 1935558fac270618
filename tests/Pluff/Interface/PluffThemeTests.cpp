/*
 * Checks how a PluffTheme is read from JSON text, written back and compared. The cases start from
 * one minimal theme file, built as a Json object and turned into text by dumpJson before it
 * reaches PluffTheme::decode. Some add, change or remove a key first, so each difference in the
 * result traces back to that key. Since themes compare equal by identifier alone, the values are
 * checked field by field or through a flat list of the numeric ones. The last case turns to the
 * two built-in themes and the symbols they name.
 */
#include "Pluff/Interface/Widgets/PluffTheme.h"
#include "Pluff/Interface/Widgets/Symbols.h"

#include "PluffCore/Base/Error.h"
#include "PluffCore/Base/Json.h"
#include "tests/Support/WindowTests.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

// A theme file with the required keys only.
Json requiredOnly() {
    // Twelve keys, and removing any one of them must make decoding fail, as the BrokenTheme table
    // checks. Colours are text holding four numbers split by spaces.
    return Json{
        {"identifier", "5C0C2C0E-0D87-4B0F-8A38-0B3D8E6B8D21"},
        {"name", "Sample"},
        {"editorBackgroundColor", "0.1 0.2 0.3 1"},
        {"sidebarIconResize", "ruler"},
        {"sidebarIconCompress", "rectangle.compress.vertical"},
        {"sidebarIconMetadata", "square.fill.text.grid.1x2"},
        {"sidebarIconCameraFilters", "camera.filters"},
        {"sidebarIconAdjustments", "slider.horizontal.3"},
        {"sidebarIconWatermark", "textbox"},
        {"sidebarIconExport", "folder"},
        {"sidebarIconRename", "pencil"},
        {"exportButtonBackgroundColor", "0 0 0 0"},
    };
}

// Puts the fourteen numeric fields in one list so that a single comparison covers them all. The
// order is part of the contract with the expected lists below: position 2 is gridItemSpacing and
// position 7 is gridItemBorderWidth, so a new field must go into both places at the same position.
std::vector<double> numbers(const PluffTheme& t) {
    return {t.gridItemMaxSize,      t.gridItemPadding,          t.gridItemSpacing,        t.gridItemShadowRadius,
            t.gridItemShadowX,      t.gridItemShadowY,          t.gridItemCornerRadius,   t.gridItemBorderWidth,
            t.gridItemTagOffsetX,   t.gridItemTagOffsetY,       t.gridItemTagCornerRadius, t.stripBarHeight,
            t.stripBarItemSpacing,  t.stripBarItemCornerRadius};
}

TEST(PluffTheme, RequiredKeysAloneGiveTheMissingKeyValues) {
    const PluffTheme theme = PluffTheme::decode(dumpJson(requiredOnly()));
    // These are the values decode fills in for absent keys, which are not the values of a
    // default-constructed theme checked further down.
    EXPECT_EQ(numbers(theme), (std::vector<double>{200, 5, 7, 3, 0, 2, 7, 2, 8, 8, 3, 75, 4, 5}));
    EXPECT_EQ(theme.gridItemShadowColor, QColor::fromRgbF(0, 0, 0, 0.6f));
    EXPECT_EQ(theme.gridItemBorderColor, QColor::fromRgbF(0, 0, 0, 0.5f));
    EXPECT_EQ(theme.sidebarIconDescribe, "text.viewfinder");
    EXPECT_EQ(theme.name, "Sample");
    // "0.1 0.2 0.3 1" in the file reads as red, green, blue and then alpha.
    EXPECT_EQ(theme.editorBackgroundColor, QColor::fromRgbF(0.1f, 0.2f, 0.3f, 1));
    // A new theme's own values differ in four places.
    const PluffTheme fresh;
    // Against the decoded list above, gridItemSpacing is 6 rather than 7, gridItemBorderWidth 3
    // rather than 2, stripBarItemSpacing 5 rather than 4 and stripBarItemCornerRadius 7 rather
    // than 5. Making the two sets agree would change how files lacking these keys look.
    EXPECT_EQ(numbers(fresh), (std::vector<double>{200, 5, 6, 3, 0, 2, 7, 3, 8, 8, 3, 75, 5, 7}));
    EXPECT_EQ(fresh.name, "Untitled");
    // 36 characters is the length of a UUID written with hyphens and without braces, the same form
    // as the identifier in the sample file.
    EXPECT_EQ(fresh.id.size(), 36u);
    EXPECT_NE(fresh.id, PluffTheme().id);
}

// One way to spoil the minimal file: remove a key, or give it a value of the wrong type. Because
// null stands for removal, this table cannot express a key that is present with a JSON null.
struct BrokenCase {
    const char* name;
    const char* key;
    Json value; // null: the key is removed
};
class BrokenTheme : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTheme, DoesNotDecode) {
    Json json = requiredOnly();
    if (GetParam().value.is_null())
        json.erase(GetParam().key);
    else
        json[GetParam().key] = GetParam().value;
    // The exception has to be Error itself or derived from it; a different type escaping from the
    // JSON library would fail the test.
    EXPECT_THROW(PluffTheme::decode(dumpJson(json)), Error);
}

INSTANTIATE_TEST_SUITE_P(
    PluffTheme, BrokenTheme,
    ::testing::Values(BrokenCase{"no_name", "name", nullptr}, BrokenCase{"no_identifier", "identifier", nullptr},
                      BrokenCase{"no_editor_background", "editorBackgroundColor", nullptr},
                      BrokenCase{"no_resize_symbol", "sidebarIconResize", nullptr},
                      BrokenCase{"no_compress_symbol", "sidebarIconCompress", nullptr},
                      BrokenCase{"no_metadata_symbol", "sidebarIconMetadata", nullptr},
                      BrokenCase{"no_filters_symbol", "sidebarIconCameraFilters", nullptr},
                      BrokenCase{"no_adjustments_symbol", "sidebarIconAdjustments", nullptr},
                      BrokenCase{"no_watermark_symbol", "sidebarIconWatermark", nullptr},
                      BrokenCase{"no_export_symbol", "sidebarIconExport", nullptr},
                      BrokenCase{"no_rename_symbol", "sidebarIconRename", nullptr},
                      BrokenCase{"no_export_button_colour", "exportButtonBackgroundColor", nullptr},
                      BrokenCase{"number_as_text", "gridItemMaxSize", "200"},
                      BrokenCase{"colour_as_number", "gridItemShadowColor", 1},
                      BrokenCase{"symbol_as_number", "sidebarIconDescribe", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PluffTheme, NotAnObjectOrNotJsonDoesNotDecode) {
    // Three different failures must surface as the same Error: valid JSON of the wrong kind, JSON
    // that breaks off, and no text at all.
    EXPECT_THROW(PluffTheme::decode("[]"), Error);
    EXPECT_THROW(PluffTheme::decode("{"), Error);
    EXPECT_THROW(PluffTheme::decode(""), Error);
}

TEST(PluffTheme, APresetsSymbolInTheFileIsIgnored) {
    Json json = requiredOnly();
    json["sidebarIconPresets"] = "star";
    // A key the decoder does not know must not make the file unreadable.
    json["somethingNew"] = 12;
    EXPECT_EQ(PluffTheme::decode(dumpJson(json)).sidebarIconPresets, "slider.horizontal.3");
}

TEST(PluffTheme, WhatIsWrittenReadsBackTheSame) {
    PluffTheme theme = PluffTheme::decode(dumpJson(requiredOnly()));
    // The changed values differ from what decode fills in for absent keys, so a field that encode
    // left out would come back as 7 or "text.viewfinder" and be noticed.
    theme.gridItemSpacing = 11.5;
    theme.gridItemShadowColor = QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.3f);
    theme.sidebarIconDescribe = "photo";
    theme.exportButtonBackgroundColor = QColor::fromRgbF(0.969f, 0.2f, 0.1f, 1);
    const std::string text = theme.encode();
    const Json json = parseJson(text);
    // 29 is the 12 required keys, the 14 numbers, the 2 grid item colours and sidebarIconDescribe.
    // A new stored field raises this count.
    EXPECT_EQ(json.size(), 29u);
    EXPECT_EQ(json.begin().key(), "identifier");
    EXPECT_FALSE(json.contains("sidebarIconPresets"));

    const PluffTheme back = PluffTheme::decode(text);
    // This proves only that the identifier survived, which is why the fields are compared one by
    // one below.
    EXPECT_EQ(back, theme);
    EXPECT_EQ(numbers(back), numbers(theme));
    EXPECT_EQ(back.name, theme.name);
    EXPECT_EQ(back.sidebarIconDescribe, "photo");
    EXPECT_EQ(back.gridItemShadowColor, theme.gridItemShadowColor);
    EXPECT_EQ(back.exportButtonBackgroundColor, theme.exportButtonBackgroundColor);
    // Writing the theme again gives the same text, so repeated loading and saving does not let
    // colours or numbers drift.
    EXPECT_EQ(back.encode(), text);
}

TEST(PluffTheme, EqualityIsByIdentifierAlone) {
    PluffTheme a = PluffTheme::decode(dumpJson(requiredOnly()));
    Json other = requiredOnly();
    other["name"] = "Other";
    other["gridItemMaxSize"] = 10;
    EXPECT_EQ(a, PluffTheme::decode(dumpJson(other)));
    EXPECT_NE(a, PluffTheme());
}

TEST(PluffTheme, BothBuiltInThemesLoadOnceWithKnownSymbols) {
    test::widgetsApp();
    const PluffTheme& dark = PluffTheme::dark();
    const PluffTheme& light = PluffTheme::light();
    // Comparing addresses shows that a second call returns the same object; comparing values would
    // also pass for a fresh copy with the same identifier.
    EXPECT_EQ(&dark, &PluffTheme::dark());
    EXPECT_NE(dark, light);
    EXPECT_EQ(dark.name, "Dark");
    EXPECT_EQ(light.name, "Light");
    EXPECT_LT(dark.editorBackgroundColor.lightnessF(), 0.5);
    EXPECT_GT(light.editorBackgroundColor.lightnessF(), 0.5);
    for (const PluffTheme* theme : {&dark, &light})
        for (const std::string& symbol :
             {theme->sidebarIconPresets, theme->sidebarIconResize, theme->sidebarIconCompress,
              theme->sidebarIconMetadata, theme->sidebarIconCameraFilters, theme->sidebarIconAdjustments,
              theme->sidebarIconWatermark, theme->sidebarIconExport, theme->sidebarIconRename,
              theme->sidebarIconDescribe})
            EXPECT_TRUE(hasSymbol(symbol)) << theme->name << ": " << symbol;
    EXPECT_THROW(PluffTheme::loadResource("Sepia"), Error);
}

} // namespace
} // namespace pluff
