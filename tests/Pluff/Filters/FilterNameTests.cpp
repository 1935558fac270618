/*
 * Checks the list of filter names and its links to text, JSON, display names and the factory.
 * Three older names remain readable and can be displayed, but they are not offered for insertion
 * and make no filter.
 */
#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/OVFilter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pluff {
namespace {

TEST(FilterName, ThirtyKindsInDeclarationOrderWithDistinctTexts) {
    ASSERT_EQ(allFilterNames.size(), 30u);
    std::set<std::string_view> texts;
    for (std::size_t i = 0; i < allFilterNames.size(); ++i) {
        // Each name's numeric value is its position in the list, so inserting or moving one in
        // only one place fails here.
        EXPECT_EQ(std::size_t(allFilterNames[i]), i);
        texts.insert(textValue(allFilterNames[i]));
        EXPECT_EQ(filterNameFromText(textValue(allFilterNames[i])), allFilterNames[i]);
    }
    // The set drops duplicates, so 30 entries mean that no two names share a text.
    EXPECT_EQ(texts.size(), 30u);
    EXPECT_EQ(textValue(FilterName::CIColorMatrix), "CIColorMatrix");
    EXPECT_EQ(textValue(FilterName::OVFilterBlownHighlighter), "OVFilterBlownHighlighter");
}

TEST(FilterName, InsertableCasesLeaveOutTheOlderNames) {
    auto names = insertableCases();
    // The 30 names less the three older ones.
    ASSERT_EQ(names.size(), 27u);
    EXPECT_EQ(names.front(), FilterName::OVFilterUnsharpMask);
    EXPECT_EQ(names.back(), FilterName::OVFilterBlownHighlighter);
    for (FilterName n : {FilterName::CIColorMatrix, FilterName::CIColorControls, FilterName::CIWhitePointAdjust})
        EXPECT_EQ(std::count(names.begin(), names.end(), n), 0);
}

TEST(FilterName, DisplayNames) {
    // The prefix is dropped and words are split at capitals, with "RGB" kept whole. Two names can
    // share a display name, so it cannot serve as a key.
    EXPECT_EQ(displayName(FilterName::CIColorMatrix), "Color Matrix");
    EXPECT_EQ(displayName(FilterName::OVFilterColorMatrix), "Color Matrix");
    EXPECT_EQ(displayName(FilterName::CIColorControls), "Color Controls");
    EXPECT_EQ(displayName(FilterName::OVFilterWhitePointAdjust), "White Point Adjust");
    EXPECT_EQ(displayName(FilterName::OVFilterScreenRGBOffset), "Screen RGB Offset");
    EXPECT_EQ(displayName(insertableCases().back()), "Blown Highlighter");
}

TEST(FilterName, JsonUsesTheTextValueAndRefusesUnknownOnes) {
    Json j = FilterName::OVFilterZoomBlur;
    EXPECT_EQ(j, "OVFilterZoomBlur");
    EXPECT_EQ(Json("OVFilterGammaAdjust").get<FilterName>(), FilterName::OVFilterGammaAdjust);
    EXPECT_THROW(Json("OVFilterSparkle").get<FilterName>(), Error);
    // A number is refused even when it would be a valid position in the list.
    EXPECT_THROW(Json(3).get<FilterName>(), Error);
}

TEST(FilterName, OlderNamesMakeNoFilter) {
    for (FilterName n : {FilterName::CIColorMatrix, FilterName::CIColorControls, FilterName::CIWhitePointAdjust}) {
        EXPECT_EQ(makeFilter(n), nullptr);
        // Decoding gives null for these names and does not throw, so callers have to check the
        // result.
        EXPECT_EQ(decodeFilter(n, Json::object()), nullptr);
    }
}

} // namespace
} // namespace pluff
