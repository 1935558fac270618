// Every filter class at its defaults and at a strong setting, side by side on one sheet in the
// test's output folder: contact-sheet.png. The test checks what can be checked (every class
// renders, at the input's size) and leaves the looks to the eye.

#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/OVFilter.h"

#include "tests/Pluff/Filters/ContactSheetSupport.h"
#include "tests/Pluff/Filters/FilterClassTable.h"
#include "tests/Pluff/Filters/FilterTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace pluff {
namespace {

using test::label;
using test::rgb8;
using test::scene;

TEST(ContactSheet, EveryClassAtItsDefaultsAndAtAStrongSetting) {
    const Image picture = scene(200, 140);
    const FilterImage input = FilterImage::fromImage(picture);
    auto textures = test::filterTestTextures();
    std::vector<vips::VImage> cells;
    cells.push_back(rgb8(picture).join(rgb8(picture), VIPS_DIRECTION_HORIZONTAL,
                                       vips::VImage::option()->set("shim", 4)->set("background", 255.0)));
    if (auto title = label("Input (both sides)", cells.back().width())) cells.back() = title->join(cells.back(), VIPS_DIRECTION_VERTICAL);

    int classes = 0;
    for (FilterName name : insertableCases()) {
        auto filter = makeFilter(name);
        if (!filter) continue;
        ++classes;
        // The colour grade's strong setting is drawn here only (its class has tests of its own).
        const char* strong = name == FilterName::OVFilterColorGrade
                                 ? R"({"saturation":1.4,"shadows":{"hue":200,"amount":0.6},"highlights":{"hue":40,"amount":0.5}})"
                                 : nullptr;
        for (const auto& c : test::filterClassCases())
            if (c.name == name) strong = c.strong;
        auto strongFilter = strong ? decodeFilter(name, Json::parse(strong)) : makeFilter(name);

        FilterImage atDefaults = filter->outputImage(input, textures.get());
        FilterImage atStrong = strongFilter->outputImage(input, textures.get());
        ASSERT_EQ(atDefaults.size(), input.size()) << textValue(name);
        ASSERT_EQ(atStrong.size(), input.size()) << textValue(name);
        vips::VImage pair = rgb8(atDefaults.toImage(8, false))
                                .join(rgb8(atStrong.toImage(8, false)), VIPS_DIRECTION_HORIZONTAL,
                                      vips::VImage::option()->set("shim", 4)->set("background", 255.0));
        if (auto title = label(std::string(displayName(name)) + "  (defaults | strong)", pair.width()))
            pair = title->join(pair, VIPS_DIRECTION_VERTICAL);
        cells.push_back(pair);
    }
    EXPECT_GE(classes, 25);

    vips::VImage sheet = vips::VImage::arrayjoin(
        cells, vips::VImage::option()->set("across", 4)->set("shim", 14)->set("background", std::vector<double>{255.0}));
    const auto path = test::outputDir() / "contact-sheet.png";
    sheet.pngsave(path.c_str());
    std::cout << "contact sheet: " << path.string() << "\n";
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
} // namespace pluff
