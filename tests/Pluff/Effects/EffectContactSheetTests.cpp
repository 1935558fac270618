// A few effects at the intensities a user picks, one row each, on one sheet in the test's output
// folder: effects-contact-sheet.png. The test checks what can be checked (sizes, intensity 0 gives
// the picture back, full intensity changes it) and leaves the looks to the eye.

#include "Pluff/Effects/Effect.h"

#include "tests/Pluff/Effects/EffectTestSupport.h"
#include "tests/Pluff/Filters/ContactSheetSupport.h"
#include "tests/Pluff/Filters/FilterClassTable.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace pluff {
namespace {

using namespace test;

// Draws one generated scene through several lists of filter steps at rising intensities and pastes
// the labelled results into a single PNG. Each row becomes an effect, gets the shared test
// textures and is applied once per intensity. The results are joined side by side into a strip,
// and the strips are stacked at the end. Comparisons use the drawn image before its label is
// added, so text can't affect them. A wrong size ends the test before the sheet is written, while
// a failed difference check still leaves a sheet to look at.
struct SheetRow {
    const char* title;
    std::vector<StepSpec> steps;
};

TEST(EffectContactSheet, EffectsAtTheirIntensities) {
    const Image picture = scene(200, 140);
    // Each row must leave the picture alone at 0 and change it clearly at 1, so both custom curves
    // start at {0, 0} and end at {1, 1}. The blur's curve also holds 0 at 0.5, which leaves only
    // the last column to show it.
    const std::vector<SheetRow> rows{
        {"Faded film: colour controls, exposure, noise, vignette",
         {{FilterName::OVFilterColorControls, R"({"saturation":0.6,"brightness":0.02,"contrast":0.85})"},
          {FilterName::OVFilterExposureAdjust, R"({"ev":0.4})"},
          {FilterName::OVFilterNoiseComposite,
           R"({"scalesWithImage":true,"compositeAlpha":0.5,"compositeFilterName":"CIOverlayBlendMode"})"},
          {FilterName::OVFilterScreenVignette, R"({"vignetteX":0.8,"vignetteY":1.5,"curvature":0.8})"}}},
        {"Noir, then gamma on a late curve",
         {{FilterName::OVFilterEffectNoir, R"({"compositeAlpha":1,"compositeFilterName":"CISourceOverCompositing"})"},
          {FilterName::OVFilterGammaAdjust, R"({"power":1.6})", IntensityCurve{{0, 0}, {0.6, 0.1}, {1, 1}}}}},
        {"Warm grade with a blur that stays off below half",
         {{FilterName::OVFilterColorGrade,
           R"({"saturation":1.3,"shadows":{"hue":200,"amount":0.5},"highlights":{"hue":40,"amount":0.6}})"},
          {FilterName::OVFilterBlur, R"({"radius":4})", IntensityCurve{{0, 0}, {0.5, 0}, {1, 1}}}}},
        {"Border: texture frame (drawn at 1 in exports)",
         {{FilterName::OVFilterTextureBorder, R"({"textureName":"frame","textureSearchType":"tag","matchOrientation":true})"}}},
    };
    // Keep 0 and 1 in this list: the difference checks below run only for these exact values.
    const std::vector<double> intensities{0, 0.25, 0.5, 1};

    std::vector<vips::VImage> sheetRows;
    auto textures = filterTestTextures();
    for (const SheetRow& row : rows) {
        auto effect = makeEffect(row.steps);
        effect->setTextures(textures);
        // Empty until the first cell, which has nothing to join. It is dereferenced after the
        // loop, so there must be at least one intensity.
        std::optional<vips::VImage> strip;
        for (double intensity : intensities) {
            const Image drawn = effect->apply(picture, intensity);
            ASSERT_EQ(drawn.size(), picture.size()) << row.title;
            if (intensity == 0) EXPECT_LE(maxDifference(drawn, picture), 1) << row.title;
            if (intensity == 1) EXPECT_GT(maxDifference(drawn, picture), 20) << row.title;
            vips::VImage cell = rgb8(drawn);
            // to_string writes six decimals, so 0.25 gives "0.250000" and four characters keep
            // "0.25".
            if (auto title = label("intensity " + std::to_string(intensity).substr(0, 4), cell.width()))
                cell = title->join(cell, VIPS_DIRECTION_VERTICAL);
            strip = strip ? strip->join(cell, VIPS_DIRECTION_HORIZONTAL,
                                        vips::VImage::option()->set("shim", 4)->set("background", 255.0))
                          : cell;
        }
        if (auto title = label(row.title, strip->width())) strip = title->join(*strip, VIPS_DIRECTION_VERTICAL);
        sheetRows.push_back(*strip);
    }
    // One image across makes a single column, with 14 white pixels between rows.
    vips::VImage sheet = vips::VImage::arrayjoin(
        sheetRows, vips::VImage::option()->set("across", 1)->set("shim", 14)->set("background", std::vector<double>{255.0}));
    const auto path = outputDir() / "effects-contact-sheet.png";
    sheet.pngsave(path.c_str());
    std::cout << "contact sheet: " << path.string() << "\n";
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
} // namespace pluff
