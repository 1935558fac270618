// Every filter class at its defaults and at a strong setting, side by side on one sheet in the
// test's output folder: contact-sheet.png. The test checks what can be checked (every class
// renders, at the input's size) and leaves the looks to the eye.

#include "Pluff/Filters/FilterName.h"
#include "Pluff/Filters/OVFilter.h"

#include "tests/Pluff/Filters/FilterClassTable.h"
#include "tests/Pluff/Filters/FilterTestSupport.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace pluff {
namespace {

// A small landscape: sky, a bright sun, hills, a red and a yellow block and a grey ramp.
Image scene(std::int64_t width, std::int64_t height) {
    return test::makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
        const double fx = double(x) / width, fy = double(y) / height;
        if (std::hypot(fx - 0.75, (fy - 0.25) * height / width) < 0.07) return test::Rgba{255, 250, 235, 255};
        const double hill = 0.62 + 0.08 * std::sin(fx * 7);
        if (fy > 0.9) return test::Rgba{std::uint8_t(255 * fx), std::uint8_t(255 * fx), std::uint8_t(255 * fx), 255};
        if (fy > 0.55 && fy < 0.8 && fx > 0.12 && fx < 0.27) return test::Rgba{200, 40, 35, 255};
        if (fy > 0.6 && fy < 0.8 && fx > 0.4 && fx < 0.5) return test::Rgba{235, 200, 40, 255};
        if (fy > hill) return test::Rgba{std::uint8_t(60 + 40 * fy), std::uint8_t(120 + 30 * std::sin(fx * 20)), 50, 255};
        return test::Rgba{std::uint8_t(90 + 100 * fy), std::uint8_t(140 + 80 * fy), 230, 255};
    });
}

vips::VImage rgb8(const Image& image) { return image.vips().extract_band(0, vips::VImage::option()->set("n", 3)); }

std::optional<vips::VImage> label(const std::string& text, int width) {
    try {
        vips::VImage mask = vips::VImage::text(
            text.c_str(), vips::VImage::option()->set("font", "sans 11")->set("width", width)->set("dpi", 96));
        vips::VImage ink = mask.linear(-1.0, 255.0).cast(VIPS_FORMAT_UCHAR);
        ink = ink.bandjoin(ink).bandjoin(ink).embed(0, 3, width, mask.height() + 6,
                                                   vips::VImage::option()->set("background", 255.0));
        return ink.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt; // no text rendering here: the sheet goes without labels
    }
}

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
