#include "Pluff/Preview/SampleImage.h"

#include <mutex>

namespace pluff {

namespace {

using vips::VImage;

// 1 inside a shape (signed distance below 0), 0 outside, with a 2-pixel soft edge.
VImage inside(const VImage& distance) {
    VImage v = 0.5 - distance / 2;
    return (v < 0).ifthenelse(std::vector<double>{0}, (v > 1).ifthenelse(std::vector<double>{1}, v));
}

// Blends a flat colour over `base` by `mask` (0–1, one band).
VImage paint(const VImage& base, const VImage& mask, const std::vector<double>& colour) {
    return base * (1 - mask) + mask * base.new_from_image(colour);
}

VImage drawSample() {
    const int width = 960, height = 640;
    VImage xy = VImage::xyz(width, height);
    VImage x = xy[0], y = xy[1];
    VImage t = y / double(height); // 0 at the top, 1 at the bottom

    // Sky: deep blue at the top to a warm haze near the horizon.
    VImage image = (30 + t * 200).bandjoin(80 + t * 140).bandjoin(170 + t * 40);
    // Sun.
    image = paint(image, inside(((x - 700).pow(2) + (y - 170).pow(2)).pow(0.5) - 70), {255, 214, 120});
    // A far and a near hill as sine ridges (libvips angles are in degrees).
    image = paint(image, inside((400 + 40 * (x * 1.2).sin()) - y), {70, 110, 90});
    image = paint(image, inside((470 + 30 * (x * 0.8 + 60).sin()) - y), {40, 85, 50});
    // A lake in the foreground with a lighter stripe.
    VImage lake = inside(560 - y);
    image = paint(image, lake, {60, 110, 160});
    image = paint(image, inside((y - 600).abs() - 3) * lake, {140, 180, 210});
    return image.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

} // namespace

const Image& sampleImage() {
    static std::once_flag once;
    static Image* image = nullptr;
    std::call_once(once, [] {
        initImageLayer();
        image = new Image(drawSample().copy_memory());
    });
    return *image;
}

} // namespace pluff
