/*
 * Supplies the filter settings and the small pictures that tests render with. The settings are
 * pairs of JSON texts per filter class, which a test looks up by filter name and decodes into a
 * filter. The pictures are drawn in code, encoded as PNG and gathered in a texture library that is
 * handed to the filter when it renders. The two halves depend on each other: some strong settings
 * name a texture or a tag, and the library has to contain it.
 */
#include "tests/Pluff/Filters/FilterClassTable.h"

#include "tests/Pluff/Filters/FilterTestSupport.h"

namespace pluff::test {

// Builds a new vector on every call, but the texts in it are string literals that live as long as
// the program. The contact sheet test relies on this: it keeps a pointer to the strong text after
// the vector is gone. That test draws a class without an entry at its defaults on both sides,
// except for the colour grade, whose strong setting it brings itself. Where a text has a search
// type of "tag" or "name", the word beside it must match a texture in filterTestTextures, such as
// the tag "leak" or the name "Dust". A class without parameters has an empty object on both sides.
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
        {FilterName::OVFilterNoiseComposite, R"({"scalesWithImage":false,"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"scalesWithImage":true,"compositeAlpha":0.6,"compositeFilterName":"CIOverlayBlendMode","maskTextureName":"mask","maskTextureSearchType":"tag","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterBlurComposite, R"({"radius":0,"blurFilterName":"","scalesWithImage":false,"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"radius":8,"blurFilterName":"CIGaussianBlur","scalesWithImage":true,"compositeAlpha":0.6,"compositeFilterName":"CIScreenBlendMode","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterScaleComposite, R"({"scale":1,"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"scale":1.3,"compositeAlpha":0.5,"compositeFilterName":"CISourceOverCompositing","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterTextureComposite, R"({"textureName":"","textureSearchType":"none","matchOrientation":false,"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"textureName":"Dust","textureSearchType":"name","matchOrientation":true,"compositeAlpha":0.7,"compositeFilterName":"CIMultiplyBlendMode","maskTextureName":"Mask","maskTextureSearchType":"name","maskTextureShouldMatchInputImageOrientation":true})"},
        {FilterName::OVFilterColorComposite, R"({"color":{"r":0,"g":0,"b":0,"a":0},"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"color":{"r":1,"g":0.5,"b":0.2,"a":1},"compositeAlpha":0.5,"compositeFilterName":"CISoftLightBlendMode","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterGradientComposite, R"({"radius0":0,"radius1":0,"color0":{"r":0,"g":0,"b":0,"a":0},"color1":{"r":0,"g":0,"b":0,"a":0},"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"radius0":0.3,"radius1":0.8,"color0":{"r":0,"g":0,"b":0,"a":0},"color1":{"r":0,"g":0,"b":0,"a":1},"compositeAlpha":0.8,"compositeFilterName":"CIMultiplyBlendMode","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterTextureTile, R"({"textureName":"","textureSearchType":"none","compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"textureName":"leak","textureSearchType":"tag","compositeAlpha":0.5,"compositeFilterName":"CIScreenBlendMode","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterStereoscopic, R"({"scale":1,"intensity":1})",
         R"({"scale":2,"intensity":0.8})"},
        {FilterName::OVFilterTextureBorder, R"({"textureName":"","textureSearchType":"none","matchOrientation":false})",
         R"({"textureName":"frame","textureSearchType":"tag","matchOrientation":true})"},
        {FilterName::OVFilterEffectProcess, R"({"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"compositeAlpha":1,"compositeFilterName":"CISourceOverCompositing","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterEffectInstant, R"({"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"compositeAlpha":1,"compositeFilterName":"CISourceOverCompositing","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterEffectNoir, R"({"compositeAlpha":0,"compositeFilterName":"","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":true})",
         R"({"compositeAlpha":1,"compositeFilterName":"CISourceOverCompositing","maskTextureName":"","maskTextureSearchType":"none","maskTextureShouldMatchInputImageOrientation":false})"},
        {FilterName::OVFilterScreenRGBOffset, R"({"offset":1.5})",
         R"({"offset":12})"},
        {FilterName::OVFilterScreenScanLines, R"({"intensity":0.4,"scale":0.00008})",
         R"({"intensity":0.1,"scale":0.0002})"},
        {FilterName::OVFilterScreenCurvature, R"({"curvature":1.5})",
         R"({"curvature":0.8})"},
        {FilterName::OVFilterScreenVignette, R"({"vignetteX":0.1,"vignetteY":1,"curvature":1.5})",
         R"({"vignetteX":0.8,"vignetteY":1.5,"curvature":0.8})"},
        {FilterName::OVFilterBlownHighlighter, R"({})",
         R"({})"},
    };
}

// Goes through a real PNG encoding and not raw pixels, so a filter that uses the texture has to
// decode it like an image file. The name also gives the file name, so "Dust 2" becomes "Dust
// 2.png".
std::shared_ptr<Texture> textureFrom(const char* name, const char* tag, const Image& picture) {
    void* buffer = nullptr;
    std::size_t length = 0;
    // The suffix picks the encoder. libvips allocates the buffer and hands it over, so from here
    // on this function has to release it.
    picture.vips().write_to_buffer(".png", &buffer, &length);
    auto texture = std::make_shared<Texture>(name, std::string(name) + ".png");
    // Replaces the whole tag list with this single tag. Several textures may share one, as "Dust"
    // and "Dust 2" do.
    texture->setTags({tag});
    // The second pointer is one past the last byte, so the texture gets exactly the encoded
    // length. This has to come before the buffer is released.
    texture->setImageData(TextureBytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length));
    // libvips allocates with GLib, so the memory must go back through g_free and not through
    // delete.
    g_free(buffer);
    return texture;
}

// Draws an opaque cream frame around a fully transparent middle, so that what lies beneath can
// show through the opening.
Image frameBorder(std::int64_t width, std::int64_t height) {
    // The band is a twelfth of the width on all four sides, whatever the height, and at least 3
    // pixels. A 90 by 60 picture gets 90 / 12 = 7 pixels, which leaves an opening of 76 by 46. The
    // template argument is needed because the literal 3 and the 64-bit width have different types.
    const std::int64_t band = std::max<std::int64_t>(3, width / 12);
    return makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
        // At a width of 90 and a band of 7 the right edge starts at column 83, so columns 83 to 89
        // are as wide a strip as columns 0 to 6 on the left.
        const bool edge = x < band || y < band || x >= width - band || y >= height - band;
        return edge ? Rgba{245, 240, 225, 255} : Rgba{0, 0, 0, 0};
    });
}

// Each call makes a new library with new textures, so a test that changes one does not affect
// another test.
std::shared_ptr<Textures> filterTestTextures() {
    // Paints a checkerboard of two colours, with enough contrast that a texture's effect is
    // visible in a rendered picture.
    auto make = [](const char* name, const char* tag, std::int64_t width, std::int64_t height, Rgba a, Rgba b) {
        return textureFrom(name, tag, makeImage(width, height, [&](std::int64_t x, std::int64_t y) {
                               // Integer division groups the pixels into squares of 6. The top
                               // left square has the sum 0 and gets b, its neighbour starting at x
                               // = 6 has the sum 1 and gets a. A side that isn't a multiple of 6
                               // ends in a cut square: at a height of 40 the last row is 4 pixels
                               // high.
                               return (x / 6 + y / 6) % 2 ? a : b;
                           }));
    };
    // The shapes differ on purpose of use: landscape, portrait and square pictures give the
    // settings that match a texture's orientation to the input something to act on. Names and tags
    // here are what the strong settings look for, so renaming one means changing the table above
    // as well.
    return std::make_shared<Textures>(std::vector<std::shared_ptr<Texture>>{
        make("Dust", "dust", 60, 40, {40, 40, 40, 255}, {230, 230, 230, 255}),
        make("Dust 2", "dust", 60, 40, {90, 60, 40, 255}, {200, 220, 240, 255}),
        make("Leak", "leak", 40, 60, {255, 140, 40, 255}, {60, 20, 10, 255}),
        make("Mask", "mask", 30, 30, {255, 255, 255, 255}, {0, 0, 0, 255}),
        textureFrom("Frame", "frame", frameBorder(90, 60)),
    });
}

} // namespace pluff::test
