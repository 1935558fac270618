#include "tests/Pluff/Filters/FilterClassTable.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"

namespace pluff::test {

std::vector<FilterClassCase> filterClassCases() {
    return {
        {FilterName::OVFilterUnsharpMask, R"({"radius":2.5,"intensity":0.5,"scalesWithImage":false})",
         R"({"radius":4,"intensity":1,"scalesWithImage":true})"},
        {FilterName::OVFilterBlur, R"({"radius":0,"blurFilterName":"","scalesWithImage":false})",
         R"({"radius":6,"blurFilterName":"CIDiscBlur","scalesWithImage":true})"},
        {FilterName::OVFilterZoomBlur, R"({"radius":0,"center":[0.5,0.5]})", R"({"radius":40,"center":[0.3,0.6]})"},
        {FilterName::OVFilterGammaAdjust, R"({"power":0.75})", R"({"power":2.2})"},
        {FilterName::OVFilterExposureAdjust, R"({"ev":0.5})", R"({"ev":-1.5})"},
        {FilterName::OVFilterColorControls, R"({"saturation":1,"brightness":0,"contrast":1})",
         R"({"saturation":1.8,"brightness":0.1,"contrast":1.5})"},
        {FilterName::OVFilterColorMatrix,
         R"({"rVector":[1,0,0,0],"gVector":[0,1,0,0],"bVector":[0,0,1,0],"aVector":[0,0,0,1],"biasVector":[0,0,0,0]})",
         R"({"rVector":[0.6,0.3,0.1,0],"gVector":[0.2,0.7,0.1,0],"bVector":[0.1,0.2,0.7,0],"aVector":[0,0,0,0.9],"biasVector":[0.02,0,-0.01,0]})"},
        {FilterName::OVFilterWhitePointAdjust, R"({"color":{"r":1,"g":1,"b":1,"a":1}})",
         R"({"color":{"r":0.8,"g":1,"b":0.6,"a":1}})"},
    };
}

std::shared_ptr<Textures> filterTestTextures() {
    auto make = [](const char* name, const char* tag, std::int64_t width, std::int64_t height, Rgba a, Rgba b) {
        Image picture = makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
            return (x / 6 + y / 6) % 2 ? a : b;
        });
        void* buffer = nullptr;
        std::size_t length = 0;
        picture.vips().write_to_buffer(".png", &buffer, &length);
        auto texture = std::make_shared<Texture>(name, std::string(name) + ".png");
        texture->setTags({tag});
        texture->setImageData(TextureBytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length));
        g_free(buffer);
        return texture;
    };
    return std::make_shared<Textures>(std::vector<std::shared_ptr<Texture>>{
        make("Dust", "dust", 60, 40, {40, 40, 40, 255}, {230, 230, 230, 255}),
        make("Leak", "leak", 40, 60, {255, 140, 40, 255}, {60, 20, 10, 255}),
        make("Mask", "mask", 30, 30, {255, 255, 255, 255}, {0, 0, 0, 255}),
    });
}

} // namespace pluff::test
