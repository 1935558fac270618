// The barcode reader of ZXingBarcodeReader.h, in libPluffDetectors.so (see DetectorLibrary.h).

#include "PluffCore/Analysis/DetectorBackend.h"
#include "PluffCore/Analysis/ZXingBarcodeReader.h"

// The ZXing header reads this, so it must come before the include: it makes text() return a UTF-8
// std::string, which goes into the payload as it is.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cmath>

namespace pluff::analysis {

namespace {

double distance(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// A quad in pixels grown across its length to at least `fraction` of that length.
Quad thickened(const Quad& q, double fraction) {
    // Length and height are means of opposite edges. With fraction 0.3, a strip 200 long and 10
    // high wants 60, so the result reaches 30 to either side of its midline; one already 60 high
    // comes back unchanged.
    double length = (distance(q.topLeft, q.topRight) + distance(q.bottomLeft, q.bottomRight)) / 2;
    double height = (distance(q.topLeft, q.bottomLeft) + distance(q.topRight, q.bottomRight)) / 2;
    double wanted = fraction * length;
    if (!(length > 0) || height >= wanted) return q;
    Point along{(q.topRight.x + q.bottomRight.x - q.topLeft.x - q.bottomLeft.x) / 2,
                (q.topRight.y + q.bottomRight.y - q.topLeft.y - q.bottomLeft.y) / 2};
    double n = std::hypot(along.x, along.y);
    Point down{-along.y / n, along.x / n};   // a quarter turn clockwise on screen from "along"
    Point mid{(q.topLeft.x + q.bottomLeft.x) / 2, (q.topLeft.y + q.bottomLeft.y) / 2};
    Point midRight{(q.topRight.x + q.bottomRight.x) / 2, (q.topRight.y + q.bottomRight.y) / 2};
    double half = wanted / 2;
    auto at = [&](const Point& p, double d) { return Point{p.x + down.x * d, p.y + down.y * d}; };
    return {at(mid, -half), at(midRight, -half), at(midRight, half), at(mid, half)};
}

} // namespace

namespace backend {

std::vector<BarcodeObservation> readBarcodes(const Image& image) {
    GreyPixels grey = greyPixels(image);
    // ZXing takes its dimensions as int, so larger sizes are turned away before the casts below.
    if (grey.isEmpty() || grey.size.width > INT32_MAX || grey.size.height > INT32_MAX) return {};
    const Size size = grey.size.size();
    std::vector<BarcodeObservation> found;
    try {
        // The view borrows the samples without copying them, so grey has to outlive the loop.
        ZXing::ImageView view(grey.samples.data(), int(grey.size.width), int(grey.size.height), ZXing::ImageFormat::Lum);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::Any).setTryHarder(true).setTryRotate(true).setTryDownscale(true);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid()) continue;
            const auto& p = result.position();
            auto point = [](const ZXing::PointI& q) { return Point{double(q.x), double(q.y)}; };
            Quad quad{point(p.topLeft()), point(p.topRight()), point(p.bottomRight()), point(p.bottomLeft())};
            // Widening is done while the quad is still in pixels: once x and y are divided by
            // different sizes, right angles and lengths no longer hold.
            if (ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes).testFlag(result.format()))
                quad = thickened(quad, ZXingBarcodeReader::minimumLinearHeight);
            BarcodeObservation observation;
            // Positions become fractions of the image: (100, 50) in 400 by 200 pixels gives (0.25,
            // 0.25). Nothing is clamped, so a widened code near an edge can reach below 0 or above
            // 1.
            observation.quad = quad.mapped([&](const Point& q) { return Point{q.x / size.width, q.y / size.height}; });
            std::string text = result.text();
            if (!text.empty()) observation.payload = std::move(text);
            found.push_back(std::move(observation));
        }
    } catch (const std::exception&) {
        // Codes collected before the exception are dropped too.
        return {};
    }
    return found;
}

} // namespace backend

} // namespace pluff::analysis
