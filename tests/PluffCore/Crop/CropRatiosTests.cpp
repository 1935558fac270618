/*
 * Checks the catalogue of crop ratios: its row counts and order, its lookups by identifier, and
 * the labels and aspect values computed from a row. The label tests look a social preset up by id
 * and compare both texts with the table. Translations are process-wide state, so the test that
 * installs one also clears it before it ends.
 */
#include "PluffCore/Crop/CropRatios.h"

#include "PluffCore/Base/Localized.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace pluff;

namespace {

// Ratio labels are worked out from the pixel size. 1080×1350 reduces to 4:5, while 1080×566
// reduces only to 540:283, beyond the limit of 21, and becomes 1.91:1. 1200×630 reduces to 40:21
// and reads 1.9:1, as 1.905 rounds to 1.90 and the trailing zero goes.
struct LabelCase {
    const char* id;
    const char* ratioLabel;
    const char* sizeLabel;
};
class SocialLabels : public ::testing::TestWithParam<LabelCase> {};
TEST_P(SocialLabels, ReadAsTheMenuShowsThem) {
    const auto* preset = CropRatios::social(GetParam().id);
    // Stops here on an unknown id, since the next lines dereference the pointer.
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->ratioLabel(), GetParam().ratioLabel);
    EXPECT_EQ(preset->sizeLabel(), GetParam().sizeLabel);
}
// Every preset: reduced ratios up to 21 in whole terms, decimals above.
INSTANTIATE_TEST_SUITE_P(Crop, SocialLabels,
    ::testing::Values(LabelCase{"instagram.square", "1:1", "1080×1080"},
                      LabelCase{"instagram.portrait", "4:5", "1080×1350"},
                      LabelCase{"instagram.grid", "3:4", "1080×1440"},
                      LabelCase{"instagram.landscape", "1.91:1", "1080×566"},
                      LabelCase{"instagram.story", "9:16", "1080×1920"},
                      LabelCase{"facebook.portrait", "4:5", "1080×1350"},
                      LabelCase{"facebook.link", "1.9:1", "1200×630"},
                      LabelCase{"facebook.story", "9:16", "1080×1920"},
                      LabelCase{"x.post", "16:9", "1600×900"},
                      LabelCase{"x.header", "3:1", "1500×500"},
                      LabelCase{"linkedin.post", "1.91:1", "1200×627"},
                      LabelCase{"linkedin.square", "1:1", "1200×1200"},
                      LabelCase{"linkedin.banner", "4:1", "1584×396"},
                      LabelCase{"pinterest.pin", "2:3", "1000×1500"},
                      LabelCase{"youtube.thumbnail", "16:9", "1280×720"},
                      LabelCase{"tiktok.photo", "9:16", "1080×1920"},
                      LabelCase{"threads.portrait", "4:5", "1080×1350"},
                      LabelCase{"web.opengraph", "1.9:1", "1200×630"}),
    [](const auto& info) {
        // GoogleTest allows no dots in test names, so "x.post" becomes "x_post".
        std::string name = info.param.id;
        for (auto& c : name) if (c == '.') c = '_';
        return name;
    });

TEST(CropRatios, CatalogueHasItsRowsInOrder) {
    ASSERT_EQ(CropRatios::generic().size(), 14u);
    ASSERT_EQ(CropRatios::social().size(), 18u);
    EXPECT_EQ(CropRatios::generic().front().id, "1:1");
    EXPECT_EQ(CropRatios::generic().back().id, CropRatios::customID);
    EXPECT_EQ(CropRatios::social().back().id, "web.opengraph");
    EXPECT_EQ(CropRatios::platforms(), (std::vector<std::string>{"Instagram", "Facebook", "X", "LinkedIn", "Pinterest",
                                                                  "YouTube", "TikTok", "Threads", "Web"}));
    // The set drops equal presets, so a size of 18 shows that no two rows are the same.
    std::unordered_set<CropSocialPreset> distinct(CropRatios::social().begin(), CropRatios::social().end());
    EXPECT_EQ(distinct.size(), 18u);
}

TEST(CropRatios, LookupsMatchWholeIdentifiersOnly) {
    // The original and free choices have identifiers but no row, so callers must handle a null
    // result for them.
    EXPECT_EQ(CropRatios::generic(CropRatios::originalID), nullptr);
    EXPECT_EQ(CropRatios::generic(CropRatios::freeID), nullptr);
    const auto* custom = CropRatios::generic(CropRatios::customID);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(*custom, (CropRatio{"custom", "Custom", 3, 2}));
    EXPECT_EQ(CropRatios::social("1:1"), nullptr);
    EXPECT_EQ(CropRatios::social("Instagram.square"), nullptr);
    EXPECT_EQ(CropRatios::social("instagram"), nullptr);
}

TEST(CropRatios, AspectsAreExact) {
    EXPECT_DOUBLE_EQ(CropRatios::social("instagram.landscape")->aspect(), 1080.0 / 566.0);
    // Compared without tolerance: the decimal ratio must give exactly the double 1.91.
    EXPECT_EQ(CropRatios::generic("1.91:1")->aspect(), 1.91);
    EXPECT_DOUBLE_EQ(CropRatios::generic("9:16")->aspect(), 9.0 / 16.0);
}

TEST(CropRatios, SizeLabelFollowsItsTranslation) {
    // The key is the untranslated format itself, and the label must pick up the new string without
    // being rebuilt elsewhere.
    setLocalizedStrings({{"%lld×%lld", "%lld x %lld"}});
    EXPECT_EQ(CropRatios::social("pinterest.pin")->sizeLabel(), "1000 x 1500");
    // Without this reset, later label tests in the same process would see the translated
    // separator.
    setLocalizedStrings({});
    EXPECT_EQ(CropRatios::social("pinterest.pin")->sizeLabel(), "1000×1500");
}

} // namespace
