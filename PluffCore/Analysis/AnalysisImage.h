#pragma once
// What every image analysis shares: the analysis image (a copy no larger than the analysis's
// bound), the quadrilaterals detectors report, and the conversion of what they found into the
// normalised rectangles and boxes that the analysis values store.
//
// Sizes: an analysis never looks at more than its bound along the longer side and never enlarges
// (scale = min(bound ÷ max(width, height), 1)), the barcode search's own upscaled pass aside: a
// 4000 × 3000 picture is analysed at 1024 × 768, and its luma horizon plane, made from that, is
// 384 × 288.
//
// Coordinates: our detectors report points normalised to the image they were given (0…1, origin
// top-left, y down), the same frame as every stored analysis rectangle, so no flip is needed. A
// detector that reports with the origin at the lower left (y up) goes through `fromLowerLeft`.
// Pixel points are in the analysed image, origin top-left, y down; a grey plane's row 0 is the
// picture's top row. Angles are radians, clockwise on screen.
//
// Nothing here throws: an image libvips cannot work on gives the empty image or no pixels.
// Safe on any thread.

#include "PluffCore/Base/Geometry.h"
#include "PluffCore/Image/Image.h"
#include "PluffCore/Redact/RedactGeometry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pluff::analysis {

// The longest side each analysis looks at, in pixels.
inline constexpr double cropBound = 1024;
inline constexpr double rotationBound = 1024;
inline constexpr double straightenBound = 1024;
inline constexpr double redactionBound = 2048;
inline constexpr double horizonLineBound = 384;   // taken from the 1024 image

// The factor that brings the longer side down to `bound`: min(bound ÷ max(width, height), 1).
double analysisScale(const PixelSize& size, double bound);
// The analysed size: the image's size times its analysis scale, not rounded.
Size analysisSize(const PixelSize& size, double bound);
// The image scaled by its analysis scale (the image itself when that is 1); the empty image
// for an empty one.
Image analysisImage(const Image& image, double bound);
// A working copy loaded with its orientation applied for an analysis that looks at no more than
// `bound` pixels: a JPEG decodes at a reduced size that still leaves both sides at least `bound`.
// Throws pluff::Error like Image::load; the path entry points turn that into their empty value.
Image loadForAnalysis(const std::filesystem::path& path, double bound);

// The image resized by `factor` (enlarged or reduced); the image itself for a factor of 1 or
// one that is not usable.
Image scaledImage(const Image& image, double factor);
// The part of the image inside a rectangle of whole pixels, clipped to the image.
Image croppedImage(const Image& image, const Rect& pixels);

// An image as 8-bit grey samples, rows packed, top row first, transparency laid on white: the
// detectors' input.
struct GreyPixels {
    PixelSize size;
    std::vector<std::uint8_t> samples;
    bool isEmpty() const { return size.isEmpty() || std::int64_t(samples.size()) < size.pixelCount(); }
    std::uint8_t at(std::int64_t x, std::int64_t y) const { return samples[std::size_t(y * size.width + x)]; }
};
// The empty value when the pixels cannot be made.
GreyPixels greyPixels(const Image& image);
// The grey pixels of the image's analysis image for `bound`.
GreyPixels greyPixels(const Image& image, double bound);
// Grey pixels scaled down (area average) to `bound`; the pixels themselves when they fit.
GreyPixels scaledGrey(const GreyPixels& grey, double bound);
// Grey pixels turned clockwise by a quarter turn (degrees 0, 90, 180 or 270, any multiple of 90).
GreyPixels turnedGrey(const GreyPixels& grey, int degrees);
// Grey pixels as a one-band image, for detectors that take images; the empty image for none.
Image greyImage(const GreyPixels& grey);

// Four corners of something found, in turn around it: top-left, top-right, bottom-right,
// bottom-left as read (for a turned object, its own top-left first).
struct Quad {
    Point topLeft;
    Point topRight;
    Point bottomRight;
    Point bottomLeft;

    bool operator==(const Quad&) const = default;

    static Quad of(const Rect& rect);
    std::vector<Point> corners() const { return {topLeft, topRight, bottomRight, bottomLeft}; }
    // The smallest upright rectangle holding the four corners.
    Rect boundingBox() const;
    // Every corner mapped by `map`.
    template <class Map>
    Quad mapped(Map&& map) const {
        return {map(topLeft), map(topRight), map(bottomRight), map(bottomLeft)};
    }
};

// A normalised rectangle as analyses store it: clipped to the unit square, and the zero rectangle
// when nothing (or nothing finite) is left.
Rect clippedToImage(const Rect& rect);
// A normalised rectangle with the origin at the lower left (y up) as stored: x = minX,
// y = 1 − maxY, size kept, then clipped as by `clippedToImage`.
Rect fromLowerLeft(const Rect& rect);

// The box of a found object: its corners in pixels of an analysed image of `imageSize`, boxed by
// RedactGeometry::box (which takes the angle from the corners when `angle` is absent). A box that
// comes out upright is the corners' bounding box, clipped to the image, instead.
RedactBox detectionBox(const Quad& quad, const Size& imageSize, std::optional<double> angle = std::nullopt);

} // namespace pluff::analysis
